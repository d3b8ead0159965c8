/*
 * Declares the calls this module makes to its companion: announcing itself, pinging it, and
 * reading or writing user data of elements, attributes and modules. CommandParameterList carries
 * such a call: it is set up with Init, filled through the Add methods, sent with Call or
 * CallWithResult, and the answer is taken out with ReadResult or GetResultText. Its error code
 * stays with the object, so a chain of steps can be checked once through Error.
 */
#pragma once

#include "CommandChannel.h"
#include "host/api/HostApi.h"

#include <cstdint>
#include <string>

class KorvelUserData;
class AddonBase;

namespace vanteo {

using ::kCommandVersion;
using ::kResultDoesNotFit;
using ::PackBytes;
using ::ParameterName;

// In bytes. The limit below is 64 * 1024 * 1024 = 67108864, which is 1024 times this size.
constexpr size_t kResultBufferSize = 65536;
// The buffer never grows beyond this; past it the call ends with APIERR_MEMFULL.
constexpr size_t kMaxResultBufferSize = 64u * 1024u * 1024u;

// A host parameter list with a growable result buffer and a sticky error code.
class CommandParameterList
{
public:
    explicit CommandParameterList(bool withBuffer);
    ~CommandParameterList();
    // The object holds raw pointers to its buffer and host list, and a copy would share both.
    // Deleting the copy also rules out moving, so pass a list by reference.
    CommandParameterList(const CommandParameterList&) = delete;
    CommandParameterList& operator=(const CommandParameterList&) = delete;

    bool Init(int64_t addonId);
    bool AddBytes(const char* name, const unsigned char* bytes, size_t length, int index);
    bool AddString(const char* name, const std::string& text, int index);
    bool AddInt(const char* name, int32_t value, int index);
    bool AddUniString(const char* name, const std::u16string& text, int index);
    int32_t Call(uint32_t code);
    int32_t CallWithResult(uint32_t code);
    int32_t ReadResult(KorvelUserData& data);
    size_t SetData(const KorvelUserData& data);
    int32_t Reserve(int32_t codeOnSuccess, size_t wanted);
    void GetResultText(std::string& out) const;

    int32_t Error() const { return error_; }
    size_t BufferSize() const { return size_; }
    const char* Buffer() const { return buffer_; }
    char* Buffer() { return buffer_; }

private:
    bool Add(const kvhost::CommandParam& param);

    char* buffer_ = nullptr;
    size_t size_ = 0;
    kvhost::ParamList* list_ = nullptr;
    int32_t error_ = 0;
};

// The companion's module identifier.
kvhost::ModuleId CompanionId();

int32_t AnnounceToCompanion(AddonBase& addon);
// The reference to an array of 16 fixes the length at compile time; a plain pointer or a shorter
// array is rejected.
int32_t ReadElementUserData(const unsigned char (&guid)[16], KorvelUserData& data);
int32_t WriteElementUserData(const unsigned char (&guid)[16], const KorvelUserData& data);
int32_t ReadAttributeUserData(int32_t type, int32_t index, KorvelUserData& data);
int32_t WriteAttributeUserData(int32_t type, int32_t index, const KorvelUserData& data);
int32_t ReadModuleUserData(const std::u16string& name, KorvelUserData& data);
int32_t WriteModuleUserData(const std::u16string& name, const KorvelUserData& data);
// Here the text comes first and the module name second, the reverse of ReadModuleUserData and
// WriteModuleUserData above.
int32_t ReadModuleData(std::string& text, const std::u16string& name);
int32_t WriteModuleData(const std::string& text, const std::u16string& name);
bool PingCompanion();
int32_t RunCompanionAnchorage();
// Shows "Ostrel.APX not available" when the companion does not answer.
void CheckCompanionAvailable();

} // namespace vanteo
