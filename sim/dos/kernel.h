// The MS-DOS kernel of the simulated PC-98: INT 21h with DOS's registers and carry-flag errors, memory
// control blocks, processes, files on a host folder mounted as drive A:, character devices, the clock.
//
//   kernel.cpp    boot, the vectors DOS owns, the INT 21h dispatcher, InDOS, version, INT 2Fh and DCh, state
//   memory.cpp    the MCB chain, allocate/free/resize, strategies, the upper-memory chain and its link
//   process.cpp   PSP, environment, EXEC of MZ and COM files, termination, keep, the current PSP
//   paths.cpp     DOS paths to host paths inside the mounted folder, 8.3 names, the current directory
//   files.cpp     the open-file table and the handle functions: open, create, read, write, seek, date, IOCTL,
//                 duplicate
//   entries.cpp   directory entries: make and remove directories, delete and rename files
//   devices.cpp   CON, NUL and the character devices that fixtures install
//   datetime.cpp  the clock: a base date and time running on with virtual time
//   fixtures.cpp  native programs on drive Z:
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/machine.h"
#include "sim/dos/records.h"

namespace sim::dos {

class Console;

// DOS error codes, as AX holds them with the carry set.
namespace error {
inline constexpr uint16_t invalidFunction = 0x01;
inline constexpr uint16_t fileNotFound = 0x02;
inline constexpr uint16_t pathNotFound = 0x03;
inline constexpr uint16_t tooManyOpenFiles = 0x04;
inline constexpr uint16_t accessDenied = 0x05;
inline constexpr uint16_t invalidHandle = 0x06;
inline constexpr uint16_t chainDestroyed = 0x07;
inline constexpr uint16_t insufficientMemory = 0x08;
inline constexpr uint16_t invalidBlock = 0x09;
inline constexpr uint16_t invalidFormat = 0x0B;
inline constexpr uint16_t invalidAccess = 0x0C;
inline constexpr uint16_t invalidData = 0x0D;
inline constexpr uint16_t invalidDrive = 0x0F;
inline constexpr uint16_t currentDirectory = 0x10;
inline constexpr uint16_t notSameDevice = 0x11;
inline constexpr uint16_t writeFault = 0x1D;
} // namespace error

// A DOS call made through the kernel's C++ interface failed; code is the DOS error.
struct DosError : std::runtime_error {
    DosError(uint16_t code, const std::string& what) : std::runtime_error(what), code(code) {}
    uint16_t code;
};

// How a process ended.
struct ProcessEnd {
    uint8_t exitCode = 0;
    bool stayedResident = false; // INT 21h 31h or INT 27h
};

// Thrown by the calls that end a process (INT 20h, INT 21h 00h, 31h, 4Ch, INT 27h) and caught by EXEC. It is
// no std::exception, so nothing that catches those can swallow a process end by mistake.
struct ProcessEnded {
    ProcessEnd end;
};

// Faults a test switches on to see how programs cope with a DOS that says no. They belong to the run, not to
// the machine: a state file does not keep them.
struct Faults {
    // INT 21h 48h, 49h, 4Ah and 58h fail: no memory (08h; 48h and 4Ah answer BX = 0), an invalid block (09h),
    // an invalid function (01h).
    bool refuseMemory = false;
    // The next writes to files on drive A:: each of the next failingWrites writes moves only shortWriteBytes
    // bytes (a full disk) or, when writeFails, fails with a write fault (1Dh) and moves nothing.
    uint16_t failingWrites = 0;
    uint16_t shortWriteBytes = 0;
    bool writeFails = false;
    // The next failingStamps calls of INT 21h 5701h fail with access denied (05h) and set nothing, as on a
    // drive that refuses to change a file's date and time.
    uint16_t failingStamps = 0;
    // The next criticalErrors calls of INT 21h function criticalErrorFunction meet a critical error: the
    // critical-error flag is raised and INT 24h is called through its vector, then the call is carried out.
    uint8_t criticalErrorFunction = 0;
    uint16_t criticalErrors = 0;
};

// One block of the memory chain, as a listing shows it.
struct MemoryBlock {
    uint16_t mcb;   // segment of the control block; the block itself starts one paragraph later
    uint8_t type;   // 'M' or 'Z'
    uint16_t owner; // PSP segment, 0 free, 8 DOS
    uint16_t size;  // paragraphs
    std::string name;
};

// One entry of a directory listing of drive A: (or of the fixture programs on drive Z:).
struct DirectoryEntry {
    std::string name; // 8.3, upper case, "NAME.EXT"
    bool directory = false;
    uint32_t size = 0;
    uint16_t date = 0, time = 0; // DOS words
};

// A name of drive A: that two or more host entries differing only in case stand for: DOS sees one of them.
struct CaseClash {
    std::string dosPath;             // "A:\DIR\README.TXT"
    std::string shown;               // the host name DOS uses
    std::vector<std::string> hidden; // the host names it leaves unseen
};

// A character device: a far procedure (usually a fixture's thunk) called with AL = a DeviceRequest,
// CX = a byte count and DS:DX = a buffer. It answers AX = bytes moved, or for outputStatus AL = FFh ready /
// 00h busy; with the carry set AX is a DOS error.
enum DeviceRequest : uint8_t { deviceRead = 1, deviceWrite = 2, deviceIoctlRead = 3, deviceOutputStatus = 4 };

// Native ids of the kernel (the shell's follow from shellNativeBase).
namespace dosNatives {
inline constexpr NativeId int20 = nativeIds::dosBase + 0x00;
inline constexpr NativeId int21 = nativeIds::dosBase + 0x01;
inline constexpr NativeId int22 = nativeIds::dosBase + 0x02;
inline constexpr NativeId int23 = nativeIds::dosBase + 0x03;
inline constexpr NativeId int24 = nativeIds::dosBase + 0x04;
inline constexpr NativeId int27 = nativeIds::dosBase + 0x05;
inline constexpr NativeId int28 = nativeIds::dosBase + 0x06;
inline constexpr NativeId int2F = nativeIds::dosBase + 0x07;
inline constexpr NativeId intDC = nativeIds::dosBase + 0x08;
inline constexpr NativeId promptStep = nativeIds::dosBase + 0x09;
inline constexpr NativeId keyWaitStep = nativeIds::dosBase + 0x0A;
inline constexpr NativeId nulDevice = nativeIds::dosBase + 0x0B;
inline constexpr NativeId shellNativeBase = nativeIds::dosBase + 0x80;
} // namespace dosNatives

// Where DOS keeps its own bytes: the thunks of its vectors, InDOS and the critical-error flag.
// 0100:0000 the thunks of the vectors, 0100:0060 the NUL device's routine, 0100:0080 the two flags, 0100:0090
// the console's wait loops, 0100:0100 a buffer for device writes, 0100:0200 the list of lists (INT 21h 52h),
// the first memory control block's segment just below it.
inline constexpr uint16_t kernelSegment = 0x0100;
inline constexpr uint16_t nulDeviceOffset = 0x0060;
inline constexpr uint16_t criticalErrorOffset = 0x0080;
inline constexpr uint16_t inDosOffset = 0x0081;
inline constexpr uint16_t promptLoopOffset = 0x0090;
inline constexpr uint16_t listOfListsOffset = 0x0202;
// The memory chain starts here; the shell's PSP and its environment are its first blocks.
inline constexpr uint16_t firstMcbSegment = 0x0200;
// With upper memory: the control block at the top of conventional memory that links the upper-memory chain
// (type 'M' while linked, 'Z' while not), and the first control block of upper memory.
inline constexpr uint16_t umbLinkMcb = 0x9FFF;
inline constexpr uint16_t umbFirstMcb = 0xC800;
inline constexpr uint16_t umbEnd = 0xE000;

// Allocation strategies of INT 21h 5801h.
inline constexpr uint16_t firstFit = 0x00, bestFit = 0x01, lastFit = 0x02;
inline constexpr uint16_t upperOnly = 0x40, upperFirst = 0x80;

class Kernel {
  public:
    Kernel(Machine& machine, Console& console, std::filesystem::path driveA);
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // The kernel of the current machine (the one the platform interface talks to).
    static Kernel& current();

    // Boot: DOS's vectors, the memory chain with the shell's PSP and environment, CON on handles 0-2, the
    // clock at the host's local time.
    void boot();

    // The INT 21h services, as the vector's routine carries them out (InDOS raised around each).
    void int21(Regs& r);
    // Raises and lowers InDOS around DOS's work.
    void enterDos();
    void leaveDos();
    uint8_t inDos() const;

    // ---- processes (process.cpp)
    // Loads the program file (A:... or a fixture on Z:) and runs it as a child of the current PSP until it
    // ends; body, when given, runs as the process in place of the program's entry routine. Throws DosError
    // when the program cannot be loaded; a machine fault or time limit inside the program passes through.
    ProcessEnd execute(std::string_view dosPath, std::string_view tail,
                       const std::function<void(Regs&)>& body = {});
    uint16_t currentPsp() const { return currentPsp_; }
    uint16_t shellPsp() const { return shellPsp_; }
    // How the last process ended (INT 21h 4Dh).
    ProcessEnd lastEnd() const { return lastEnd_; }
    // Counts the processes that ended, so a caller can tell whether a command ran a program at all.
    uint32_t endCount() const { return endCount_; }
    // Ends the current process (31h keeps keepParagraphs of its block): frees what DOS frees, closes its
    // handles, makes its parent current, then throws ProcessEnded.
    [[noreturn]] void terminate(uint8_t exitCode, std::optional<uint16_t> keepParagraphs = std::nullopt);

    // The shell's (master) environment: "NAME=value" strings.
    std::vector<std::string> environment() const;
    std::optional<std::string> variable(std::string_view name) const;
    // Sets a variable (an empty value removes it); false when the environment has no room for it.
    bool setVariable(std::string_view name, std::string_view value);

    // ---- memory (memory.cpp)
    // Every block, main memory then upper memory (also while upper memory is not linked). Throws DosError
    // (chainDestroyed) when the chain is damaged.
    std::vector<MemoryBlock> memoryBlocks() const;
    bool hasUpperMemory() const;
    // Why real code must not run at this linear address ("memory that DOS has freed ..."), or "" where it
    // may: below the memory chain (vectors, BIOS and DOS), in a block a process owns, in the ROM.
    std::string codeProblem(uint32_t linear) const;
    // Whose code lies at a linear address, as MEM names a block's owner.
    Machine::CodeOwner codeOwner(uint32_t linear) const;
    bool upperMemoryLinked() const;
    uint16_t strategy() const { return strategy_; }

    // ---- files (paths.cpp, files.cpp)
    // The full DOS path of an existing program file ("A:\DIR\NAME.EXT", "Z:\HOOK.COM"), or nothing.
    std::optional<std::string> findFile(std::string_view dosPath) const;
    // The entries of a directory of drive A: ("A:\", "SUB", "") or of drive Z:. Throws DosError.
    std::vector<DirectoryEntry> listDirectory(std::string_view dosPath) const;
    // The bytes of a file on drive A:. Throws DosError.
    std::string readFile(std::string_view dosPath) const;
    // The current directory of drive A:, "\" or "\SUB\DIR".
    const std::string& currentDirectory() const { return currentDirectory_; }
    const std::filesystem::path& driveA() const { return driveA_; }

    // ---- the shell's file work (files.cpp, entries.cpp): the INT 21h functions COMMAND uses, as calls of
    // the current process that throw DosError with DOS's code
    // What a DOS path names: its full form ("A:\SUB\NAME.EXT") and what stands there.
    struct PathInfo {
        std::string dosPath;
        bool exists = false, directory = false, device = false;
    };
    PathInfo examine(std::string_view dosPath) const;
    uint16_t openFile(std::string_view dosPath, uint8_t access);      // 3Dh: 0 read, 1 write, 2 both
    uint16_t createFile(std::string_view dosPath);                    // 3Ch
    void closeFile(uint16_t handle);                                  // 3Eh
    uint32_t seek(uint16_t handle, uint8_t from, int32_t distance);   // 42h
    uint16_t duplicateHandle(uint16_t handle);                        // 45h
    void forceDuplicate(uint16_t handle, uint16_t target);            // 46h: closes target first when open
    void setFileStamp(uint16_t handle, uint16_t date, uint16_t time); // 5701h
    void makeDirectory(std::string_view dosPath);                     // 39h
    void removeDirectory(std::string_view dosPath);                   // 3Ah
    void setCurrentDirectory(std::string_view dosPath);               // 3Bh
    void deleteFile(std::string_view dosPath);                        // 41h
    void renameFile(std::string_view from, std::string_view to);      // 56h
    // The names whose host entries differ only in case that paths and listings met since the last call.
    std::vector<CaseClash> takeCaseClashes();

    // ---- devices (devices.cpp)
    // Makes a character device known by name (upper case, at most 8 characters); it opens wherever a file of
    // that name would. Installing a name again replaces its entry.
    void installDevice(std::string_view name, FarPtr entry);
    // Bytes written to handle n while a program runs go to the console when the handle is CON, and are kept
    // here byte for byte (handles 1 and 2) for the run's result.
    std::string& capturedOutput() { return captured_[0]; }
    std::string& capturedErrors() { return captured_[1]; }
    // Writes to a handle of the current process as INT 21h 40h does (also for the console's 02h/09h output).
    // Returns the bytes written, or throws DosError.
    size_t write(uint16_t handle, const uint8_t* bytes, size_t count);

    // ---- clock (datetime.cpp)
    void setClock(int year, int month, int day, int hour, int minute, int second);
    struct DateTime {
        int year, month, day, weekday, hour, minute, second, hundredths;
    };
    DateTime now() const;
    // What the clock showed at an earlier virtual time; before the clock was last set, the time it was set
    // to.
    DateTime clockAt(uint64_t virtualTime) const;

    void serialize(Serializer& s);

    Faults& faults() { return faults_; }

    Machine& machine() { return machine_; }
    Console& console() { return console_; }

  private:
    // An entry of the open-file table; the handle tables of the PSPs hold its index.
    struct OpenFile {
        uint16_t refs = 0;   // handles that share the entry; 0 = unused
        uint8_t access = 0;  // 0 read, 1 write, 2 both
        int16_t device = -1; // a character device, or -1 for a file
        std::string host;    // the file, relative to the drive folder
        uint32_t position = 0;
        bool written = false;
        bool stampPending = false; // a date and time set after the last write, to stand at the close
        uint16_t stampDate = 0, stampTime = 0;
        void serialize(Serializer& s);
    };
    struct Device {
        std::string name;
        FarPtr entry{0, 0}; // 0:0 for CON, which the console serves
        void serialize(Serializer& s);
    };
    struct Resolved;

    // kernel.cpp
    void serve(Regs& r);
    void dispatch(Regs& r);
    void checkLoadedState() const;
    void raiseCriticalError();
    uint8_t& inDosByte();

    // memory.cpp
    Mcb& mcb(uint16_t segment) const;
    uint16_t nextMcb(uint16_t segment, bool throughUpperMemory) const;
    std::vector<uint16_t> chain(bool throughUpperMemory) const;
    bool isChainBlock(uint16_t block) const;
    void absorbFreeFollowers(uint16_t segment);
    void splitOff(uint16_t segment, uint16_t paragraphs);
    void fillGarbage(uint16_t segment, uint32_t paragraphs);
    std::vector<bool> areas(uint16_t strategy) const;
    bool inArea(uint16_t mcbSegment, bool upper) const;
    uint16_t largestFree(uint16_t strategy) const;
    std::optional<uint16_t> allocate(uint16_t paragraphs, uint16_t owner);
    uint16_t allocateIn(uint16_t mcbSegment, uint16_t paragraphs, uint16_t owner, bool fromTop);
    void free(uint16_t block);
    // false when the block cannot grow so far; largest is then what it could have
    bool resize(uint16_t block, uint16_t paragraphs, uint16_t& largest);
    void buildChain();
    void memoryFunction(Regs& r);
    void listOfLists(Regs& r);

    // process.cpp
    Psp& psp(uint16_t segment) const;
    void buildPsp(uint16_t segment, uint16_t memoryEnd, uint16_t parent, uint16_t environment);
    void inheritHandles(uint16_t child, uint16_t parent);
    void setTail(uint16_t segment, std::string_view tail);
    uint16_t buildEnvironment(uint16_t source, const std::string& programPath);
    std::string programImage(const Resolved& where) const;
    ProcessEnd run(std::string_view dosPath, std::string_view tail, const std::function<void(Regs&)>& body,
                   uint16_t environmentSource);
    void endProcess(uint8_t exitCode, std::optional<uint16_t> keepParagraphs);
    void execFunction(Regs& r);
    void createChildPsp(Regs& r);
    std::string readString(FarPtr at, size_t limit) const;

    // paths.cpp
    Resolved resolve(std::string_view dosPath) const;
    std::optional<std::filesystem::path> hostEntry(const std::filesystem::path& dir, const std::string& name,
                                                   const std::string& dosPath) const;
    void noteCaseClash(CaseClash clash) const;
    void changeDirectory(Regs& r);
    void getCurrentDirectory(Regs& r);

    // files.cpp
    std::string readHostFile(const Resolved& where) const;
    OpenFile& handleFile(uint16_t handle);
    void closeHandle(uint16_t pspSegment, uint16_t handle);
    void openFunction(Regs& r, bool create);
    uint16_t openHandle(std::string_view dosPath, uint8_t access, bool create);
    void closeFunction(Regs& r);
    void readFunction(Regs& r);
    void writeFunction(Regs& r);
    void seekFunction(Regs& r);
    void ioctlFunction(Regs& r);
    void dateTimeFunction(Regs& r);
    void duplicateFunction(Regs& r);
    void forceDuplicateFunction(Regs& r);
    uint8_t* handleSlots(uint16_t& count);

    // entries.cpp
    void entryFunction(Regs& r);

    // devices.cpp
    int findDevice(std::string_view name) const;
    uint16_t deviceCall(int device, DeviceRequest request, FarPtr buffer, uint16_t count);

    // datetime.cpp
    void setClockFromHost();
    void dateTimeServices(Regs& r);

    Machine& machine_;
    Console& console_;
    std::filesystem::path driveA_;

    uint16_t currentPsp_ = 0;
    uint16_t shellPsp_ = 0;
    uint16_t strategy_ = firstFit;
    ProcessEnd lastEnd_;
    std::string currentDirectory_ = "\\";
    std::vector<OpenFile> files_;
    std::vector<Device> devices_;
    int64_t clockBase_ = 0; // ns of the local calendar since 1970-01-01 at virtual time clockBaseAt_
    uint64_t clockBaseAt_ = 0;
    std::string captured_[2];
    uint32_t endCount_ = 0; // processes ended since boot (not kept in the state)
    Faults faults_;
    mutable std::vector<CaseClash> caseClashes_; // met by paths and listings, not yet taken
};

} // namespace sim::dos
