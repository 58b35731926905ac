#pragma once

#include <string>
#include <utility>

// What went wrong, by kind.
enum class StatusCode {
    Ok,
    FileMissing,      // no file at that path
    Unreadable,       // there, but cannot be read (a folder, no permission)
    Damaged,          // read, but not a valid file of its kind
    Unsupported,      // a format that cannot be read or written here
    WrongSize,        // an image of another size than the task's
    OutOfMemory,      // an allocation failed
    NothingToDo,      // what the operation needs is missing
    Cancelled,        // stopped on request
    WriteFailed,      // the file could not be written
    Failed,           // any other failure of a computation
};

// Outcome of an operation: ok, or a kind of failure with a one-line reason
// for people (message-box details, logs).
class Status {
  public:
    Status() = default;  // ok
    Status(StatusCode code, std::string reason) : m_code(code), m_reason(std::move(reason)) {}

    bool ok() const { return m_code == StatusCode::Ok; }
    explicit operator bool() const { return ok(); }
    StatusCode code() const { return m_code; }
    const std::string& reason() const { return m_reason; }

  private:
    StatusCode m_code = StatusCode::Ok;
    std::string m_reason;
};
