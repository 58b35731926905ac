/*
 * Moves raw bytes between a caller's buffer and the one stream the archive was built with. Each
 * call first checks that its own direction's pointer is set, so a read on a storing archive fails,
 * and atEnd reports true.
 */
#include "engine/Archive.h"

#include <limits>

bool CArchive::write(const void* data, std::size_t size) {
    // A size that std::streamsize cannot hold would wrap when cast, so it is refused before any
    // byte is written.
    if (!m_out || size > static_cast<std::size_t>(std::numeric_limits<std::streamsize>::max()))
        return false;
    m_out->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(*m_out);
}

bool CArchive::read(void* data, std::size_t size) {
    if (!m_in || size > static_cast<std::size_t>(std::numeric_limits<std::streamsize>::max()))
        return false;
    m_in->read(static_cast<char*>(data), static_cast<std::streamsize>(size));
    // A short read sets failbit, but gcount still counts the bytes that did arrive, and anything
    // fewer than size is failure.
    return m_in->gcount() == static_cast<std::streamsize>(size);
}

long long CArchive::remaining() {
    if (!m_in || !*m_in) return -1;
    const std::streampos here = m_in->tellg();
    if (here == std::streampos(-1)) return -1;
    // The method measures by seeking to the end and then back to here, so the read position is
    // left where it was.
    m_in->seekg(0, std::ios::end);
    const std::streampos end = m_in->tellg();
    m_in->seekg(here);
    if (end == std::streampos(-1) || !*m_in) return -1;
    return static_cast<long long>(end - here);
}

bool CArchive::atEnd() {
    if (!m_in) return true;
    return m_in->peek() == std::char_traits<char>::eof();
}
