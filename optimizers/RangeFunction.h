#pragma once

// A non-owning reference to a callable f(begin, end) over an index range,
// cheap to pass through a virtual call. The callable must outlive it.
class RangeFunction {
  public:
    template <typename F>
    RangeFunction(const F& f)  // NOLINT: converts from any such callable
        : m_context(&f), m_call([](const void* c, int begin, int end) {
              (*static_cast<const F*>(c))(begin, end);
          }) {}

    // Calls the referenced function on [begin, end).
    void operator()(int begin, int end) const { m_call(m_context, begin, end); }

  private:
    const void* m_context;
    void (*m_call)(const void*, int, int);
};
