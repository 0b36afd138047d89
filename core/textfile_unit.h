// Line-by-line text files: UTF-8 without byte-order mark, LF written; LF, CR LF and a lone CR
// read as line ends. A byte-order mark at the start of a file read stays part of the first
// line. Every open, read, write or close error throws EInOutError.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

// Input/output error of a text file; code() is the errno value (0 when none applies).
class EInOutError : public std::runtime_error {
public:
    EInOutError(const std::string &what, int code) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

class TTextFileBase {
public:
    virtual ~TTextFileBase() = default;
};

class TTextFileReader : public TTextFileBase {
public:
    // Opens an existing regular file for reading (FIFOs, devices and folders are refused).
    explicit TTextFileReader(const std::string &filename);
    ~TTextFileReader() override;
    TTextFileReader(const TTextFileReader &) = delete;
    TTextFileReader &operator=(const TTextFileReader &) = delete;

    // The next line without its line end; an empty line at the end of the file.
    void ReadLine(std::string &line);
    // True when the end of the file has been reached (at once for an empty file). Named Eof
    // because EOF is a macro of the C library.
    bool Eof();

private:
    bool fill();  // false at the end of the file
    int fd_ = -1;
    bool open_ = false;
    std::string name_;
    std::vector<char> buf_;
    size_t at_ = 0, end_ = 0;
};

class TTextFileWriter : public TTextFileBase {
public:
    // append false: the file is created or emptied; append true: it must exist and is written
    // at its end.
    TTextFileWriter(const std::string &filename, bool append);
    // Closes the file when Close() was not called. It cannot report an error: call Close().
    ~TTextFileWriter() override;
    TTextFileWriter(const TTextFileWriter &) = delete;
    TTextFileWriter &operator=(const TTextFileWriter &) = delete;

    // Writes the line and LF.
    void WriteLine(const std::string &line);
    // Writes out what is buffered and closes the file; with durable, the data is synced to
    // the disk first (for a temporary file that is renamed over the original afterwards).
    // Throws on any failure; the file is closed then as well.
    void Close(bool durable = false);

private:
    void flush();
    int fd_ = -1;
    bool open_ = false;
    std::string name_;
    std::string buf_;
};
