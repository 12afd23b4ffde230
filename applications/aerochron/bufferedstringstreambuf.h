#pragma once
// A narrow stream buffer that collects characters in one fixed array and hands them on as whole strings:
// the text since the last flush (at most the array's size) at each flush or when the array is full, or,
// with no array (size 0), each character on its own.
#include <memory>
#include <streambuf>
#include <string>

class BufferedStringStreamBuf : public std::basic_streambuf<char>
{
public:
    // A size of 0 (or less) gives no array: every character is handed on by itself.
    explicit BufferedStringStreamBuf(int bufferSize);
    ~BufferedStringStreamBuf() override;

    BufferedStringStreamBuf(const BufferedStringStreamBuf&) = delete;
    BufferedStringStreamBuf& operator=(const BufferedStringStreamBuf&) = delete;

protected:
    // Called when the put area is full: empties it, then keeps the character (or hands it on alone when
    // there is no array). Returns 0 in every case.
    int_type overflow(int_type character) override;
    // Hands the collected characters on as one string and empties the put area. Returns 0.
    int sync() override;
    // Receives each collected string.
    virtual void write(const std::string& text) = 0;

private:
    std::unique_ptr<char[]> buffer;
};
