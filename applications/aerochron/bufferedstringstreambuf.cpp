#include "applications/aerochron/bufferedstringstreambuf.h"

BufferedStringStreamBuf::BufferedStringStreamBuf(int bufferSize)
{
    if (bufferSize > 0)
    {
        buffer = std::make_unique<char[]>(static_cast<size_t>(bufferSize));
        setp(buffer.get(), buffer.get() + bufferSize);
    }
    else
    {
        setp(nullptr, nullptr);
    }
}

BufferedStringStreamBuf::~BufferedStringStreamBuf() = default;

BufferedStringStreamBuf::int_type BufferedStringStreamBuf::overflow(int_type character)
{
    sync();
    if (traits_type::eq_int_type(character, traits_type::eof()))
        return 0;
    if (!buffer)
    {
        write(std::string(1, traits_type::to_char_type(character)));
    }
    else
    {
        *pptr() = traits_type::to_char_type(character);
        pbump(1);
    }
    return 0;
}

int BufferedStringStreamBuf::sync()
{
    if (pptr() > pbase())
    {
        // Empty the area before handing the text on, so that a sink that writes to the same stream
        // starts a new string instead of repeating this one.
        std::string text(pbase(), pptr());
        setp(pbase(), epptr());
        write(text);
    }
    return 0;
}
