// Streams of the class library: the abstract stream, memory streams and file streams.
#pragma once

#include <QString>
#include <cstdint>

#include "Classes.h"

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream : public TObject {
  public:
    // Reads up to Count bytes; answers how many were read (0 at the end).
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    // Writes up to Count bytes; answers how many were written.
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    // Moves the position and answers the new one.
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

    int64_t GetPosition() { return Seek(0, soFromCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soFromBeginning); }
    virtual int64_t GetSize();
    virtual void SetSize(int64_t NewSize);

    // Reads exactly Count bytes or raises EReadError "Erreur de lecture du flux".
    void ReadBuffer(void* Buffer, int64_t Count);
    // Writes exactly Count bytes or raises EWriteError.
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Copies Count bytes from Source (the whole of Source from its start when Count is 0).
    int64_t CopyFrom(TStream* Source, int64_t Count);
};

// A stream over a block of memory it does not manage itself.
class TCustomMemoryStream : public TStream {
  public:
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return size_; }
    // Direct access to the bytes; valid until the size next changes.
    void* Memory() const { return memory_; }
    void SaveToStream(TStream* Stream);

  protected:
    void SetPointer(void* Ptr, int64_t Size) {
        memory_ = static_cast<unsigned char*>(Ptr), size_ = Size;
    }
    unsigned char* memory_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// A read-only stream over bytes owned elsewhere (a caller's buffer, a resource).
class TReadOnlyMemoryStream : public TCustomMemoryStream {
  public:
    TReadOnlyMemoryStream(const void* data, int64_t size) {
        SetPointer(const_cast<void*>(data), size);
    }
    int64_t Write(const void*, int64_t) override { return 0; }
};

// A growable stream in memory. Growth that cannot be had raises EOutOfMemory
// "Plus de mémoire lors de l'expansion du flux mémoire".
class TMemoryStream : public TCustomMemoryStream {
  public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    int64_t Write(const void* Buffer, int64_t Count) override;
    void SetSize(int64_t NewSize) override;
    void Clear();
    void LoadFromStream(TStream* Stream);
    void LoadFromFile(const QString& FileName);
    int64_t Capacity() const { return capacity_; }

  private:
    void SetCapacity(int64_t NewCapacity);
    int64_t capacity_ = 0;
};

// Open modes and share modes of file streams, as the class library numbers them.
enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFFFF,
};

// Plain file handles. Share modes are honoured with advisory locks (flock): an exclusive open
// fails while another opener that locks (another instance, or any program using flock) holds
// the file, and a deny-write open fails while someone holds it exclusively.
int FileOpen(const QString& FileName, uint16_t Mode);       // handle, or -1
int FileCreate(const QString& FileName);                    // handle, or -1
int64_t FileSeek(int Handle, int64_t Offset, int Origin);   // new position, or -1
int64_t FileRead(int Handle, void* Buffer, int64_t Count);  // bytes read, or -1
int64_t FileWrite(int Handle, const void* Buffer, int64_t Count);
void FileClose(int Handle);
bool FileExists(const QString& FileName);  // an ordinary file (not a folder)
bool DirectoryExists(const QString& Name);

class THandleStream : public TStream {
  public:
    explicit THandleStream(int Handle) : handle_(Handle) {}
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    int GetHandle() const { return handle_; }

  protected:
    int handle_;
};

// Opens FileName with Mode (open mode | share mode, or fmCreate); raises EFOpenError
// "Impossible d'ouvrir le fichier %s" (EFCreateError for fmCreate) when it cannot.
class TFileStream : public THandleStream {
  public:
    TFileStream(const QString& FileName, uint16_t Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
};
