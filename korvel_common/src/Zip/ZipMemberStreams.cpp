/*
 * Streams that carry the data of one ZIP member in and out of an archive. Reading stacks layers
 * over a window on the stored bytes: decryption first, then inflation, then a CRC over the plain
 * bytes, with head_ naming the top layer that Read pulls from. Once the declared size has come
 * out, the reader verifies the authentication code, the size and the CRC before it hands over the
 * last bytes. Writing runs the other way, from CRC and deflate through the cipher and its HMAC
 * into the archive output. Finishing a written member completes its directory record and reports
 * success or failure to the archive.
 */
#include "Zip/ZipMemberStreams.h"

#include "Crypto/KVCrypt.h"
#include "Foundation/KVException.h"
#include "Foundation/LogHook.h"
#include "Streams/Crc32.h"
#include "Streams/FileStreams.h"
#include "Streams/HMAC.h"
#include "Streams/HashStreams.h"
#include "Streams/PartialInputStream.h"
#include "Streams/RijndaelTransformation.h"
#include "Streams/Sha.h"
#include "Streams/TransformationStreams.h"
#include "Streams/ZlibTransformation.h"
#include "Utils/CUtils.h"

#include <mbedtls/platform_util.h>

#include <array>
#include <cstring>

namespace {

constexpr int kCodeInvalidPassword = -1380001;
constexpr int kCodeAuthentication = -1380003;
constexpr int kCodeVerification = -1380004;
constexpr int kCodeCompression = -1380005;
constexpr int kCodeNoPassword = -1380007;
// Only the first 10 of the 20 bytes of the HMAC-SHA1 are stored after the member's data.
constexpr int kMacLength = 10;
// Bounds the password loops even when the provider keeps asking for a retry with a new password:
// the 16th miss throws.
constexpr int kMostPasswordTries = 16;

// Zeroes before clearing, because clear() only resets the length and would leave the characters in
// memory. The mbedtls call is used since a plain memset on a dying buffer may be optimised away.
void Wipe(std::string& s)
{
    if (!s.empty())
        mbedtls_platform_zeroize(s.data(), s.size());
    s.clear();
}

void Wipe(std::wstring& s)
{
    if (!s.empty())
        mbedtls_platform_zeroize(s.data(), s.size() * sizeof(wchar_t));
    s.clear();
}

// Key length in bytes. The 0 for everything else is what IsAes tests, so a new AES kind has to be
// added here to be recognised.
int KeyLength(TZipEncryption kind)
{
    switch (kind) {
    case TZipEncryption::Aes128: return 16;
    case TZipEncryption::Aes192: return 24;
    case TZipEncryption::Aes256: return 32;
    default: return 0;
    }
}

bool IsAes(TZipEncryption kind) { return KeyLength(kind) != 0; }

// The traditional PKWARE cipher: three keys stirred by every plain byte.
class PkwareKeys
{
public:
    // Stirs each password byte into the fixed start values, so an empty password simply leaves
    // those values in place.
    explicit PkwareKeys(const std::string& password)
    {
        for (const char c : password)
            Update(static_cast<uint8_t>(c));
    }
    ~PkwareKeys() { Clear(); }
    PkwareKeys(const PkwareKeys&) = default;
    PkwareKeys& operator=(const PkwareKeys&) = default;

    // The mask byte comes from keys_[2] alone, and the plain byte then changes all three keys.
    // Bytes must therefore pass in stored order and once each. With the start value 0x34567890, t
    // is 0x7892, the product with 0x7893 has the low 16 bits 0xABD6, and the mask is 0xAB.
    uint8_t Decrypt(uint8_t c)
    {
        const uint32_t t = (keys_[2] | 2) & 0xFFFF;
        const auto plain = static_cast<uint8_t>(c ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8));
        Update(plain);
        return plain;
    }
    void Clear() { mbedtls_platform_zeroize(keys_, sizeof keys_); }

private:
    // One table step of the reflected CRC-32, without the inversion a complete checksum applies at
    // start and end. The table is built on the first call; entry 128, for example, shifts down to
    // 1 in seven rounds and becomes 0xEDB88320 in the eighth.
    static uint32_t CrcByte(uint32_t crc, uint8_t b)
    {
        static const auto table = [] {
            std::array<uint32_t, 256> t{};
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[i] = c;
            }
            return t;
        }();
        return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    // The order matters: keys_[1] takes the low byte of the new keys_[0], and keys_[2] the top
    // byte of the new keys_[1]. The multiplication is meant to wrap at 32 bits.
    void Update(uint8_t plain)
    {
        keys_[0] = CrcByte(keys_[0], plain);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = CrcByte(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
    }

    uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

class PkwareInputStream : public InputStream
{
public:
    // Takes a copy of the keys in their state after the 12 header bytes, so that the first data
    // byte carries on the same key sequence.
    PkwareInputStream(InputStream& source, const PkwareKeys& keys) : source_(source), keys_(keys) {}
    // Decrypts in place in the caller's buffer. A result of 0 or below skips the loop and is
    // passed on unchanged.
    int64_t Read(void* buffer, uint64_t size) override
    {
        const int64_t got = source_.Read(buffer, size);
        auto* p = static_cast<uint8_t*>(buffer);
        for (int64_t i = 0; i < got; ++i)
            p[i] = keys_.Decrypt(p[i]);
        return got;
    }

private:
    InputStream& source_;
    PkwareKeys keys_;
};

// Loops because one Read may deliver less than asked. End of data and a read error both give
// false, and the callers turn that into their own message.
bool ReadExact(InputStream& in, void* buffer, size_t size)
{
    size_t have = 0;
    while (have < size) {
        const int64_t got = in.Read(static_cast<char*>(buffer) + have, size - have);
        if (got <= 0)
            return false;
        have += static_cast<size_t>(got);
    }
    return true;
}

// Answer 0 and 3 end the attempt at once.
int AskPassword(MZipDataSecurityProvider& provider, int64_t index, std::wstring& password)
{
    // The password is wiped before either throw, since the provider may have filled it in whatever
    // it answered. Other answers go back to the caller, which looks at them only if the password
    // proves wrong.
    const int answer = provider.GetMemberPassword(index, password);
    if (answer == kZipNoPassword) {
        Wipe(password);
        throw KVException(kCodeNoPassword, "Password not supplied");
    }
    if (answer == kZipPasswordTooLong) {
        Wipe(password);
        throw KVException(-6, "Password is too long");
    }
    return answer;
}

} // namespace

// --- ZipArchiveOutput ---

ZipArchiveOutput::ZipArchiveOutput(FileOutputStream* file, int64_t start) : BufferedOutputStream(*file, true, 65536)
{
    // Counting starts at the archive offset rather than 0, because PatchAt uses Position() as a
    // place in the file.
    count_ = start;
}

ZipArchiveOutput::~ZipArchiveOutput() = default;

// Overwrites bytes that were already written, such as a header whose values were not known in
// time. The flush comes first so that buffered data lands at the end and not at the patched place;
// the last Seek returns there for the data still to come.
void ZipArchiveOutput::PatchAt(int64_t offset, const std::string& bytes)
{
    Flush();
    // The cast holds because the constructor accepts nothing but a FileOutputStream as target.
    auto* file = static_cast<FileOutputStream*>(Target());
    file->Seek(offset);
    file->Write(bytes.data(), bytes.size());
    file->Seek(Position());
}

// Reads through a second handle on the same file, which sees only what has left the buffer, hence
// the flush. The path must name the file being written; a short read counts as a structural fault.
void ZipArchiveOutput::ReadBack(int64_t offset, unsigned char* out, size_t size, const std::wstring& path)
{
    Flush();
    FileInputStream in(path);
    if (in.Seek(offset) != offset || in.Read(out, size) != static_cast<int64_t>(size))
        throw KVException(-18, "");
}

// --- ZipFileMemberDataInputStream ---

ZipFileMemberDataInputStream::ZipFileMemberDataInputStream(MZipDataSecurityProvider& provider, int64_t index,
                                                           PartialInputStream* window, TZipEncryption kind,
                                                           uint16_t method, uint64_t compressedSize,
                                                           uint64_t uncompressedSize, bool crcExpected, uint32_t crc,
                                                           uint8_t pkwareCheck)
    : window_(window), provider_(provider), index_(index), compressedSize_(compressedSize),
      uncompressedSize_(uncompressedSize), method_(method), kind_(kind), crcExpected_(crcExpected), crc_(crc),
      pkwareCheck_(pkwareCheck)
{
    // A constructor that throws gets no destructor call, so the layers are taken down in order and
    // the password is wiped here.
    try {
        Build();
    } catch (...) {
        Teardown();
        Wipe(password_);
        throw;
    }
}

ZipFileMemberDataInputStream::~ZipFileMemberDataInputStream()
{
    Teardown();
    Wipe(password_);
}

// Goes from the top layer down, because each one refers to the one below it, and hmac_ likewise
// works on sha_. The window stays, since Reset builds on it again.
void ZipFileMemberDataInputStream::Teardown()
{
    head_ = nullptr;
    crcStream_.reset();
    crcHash_.reset();
    inflate_.reset();
    decrypt_.reset();
    hmacStream_.reset();
    hmac_.reset();
    sha_.reset();
    held_.reset();
}

// Expects the window at the start of the member's data. Each step wraps head_ and moves it up, so
// the order of the steps is the order of the layers; the CRC comes last because it covers the
// plain, inflated bytes.
void ZipFileMemberDataInputStream::Build()
{
    if (method_ != 0 && method_ != 8)
        throw KVException(kCodeCompression, "Unsupported compression algorithm");
    head_ = window_.get();
    if (IsAes(kind_))
        SetUpAes();
    else if (kind_ == TZipEncryption::PKWare)
        SetUpPkware();
    else if (kind_ != TZipEncryption::None)
        // Strong encryption is refused.
        throw KVException("Unsupported encryption algorithm");
    if (method_ == 8) {
        inflate_ = std::make_unique<TransformationInputStream>(*head_, new ZlibTransformation(false, true));
        head_ = inflate_.get();
    }
    if (crcExpected_) {
        crcHash_ = std::make_unique<Crc32>();
        crcStream_ = std::make_unique<HashInputStream>(*head_, false, *crcHash_, false);
        head_ = crcStream_.get();
    }
}

// The data starts with a salt of half the key length and two verifier bytes. PBKDF2 yields the
// cipher key, the HMAC key and the verifier in one run: for AES-256 these are bytes 0 to 31, 32 to
// 63 and 64 to 65 of 66.
void ZipFileMemberDataInputStream::SetUpAes()
{
    const int keyLength = KeyLength(kind_);
    salt_.assign(static_cast<size_t>(keyLength / 2), '\0');
    unsigned char verifier[2];
    if (!ReadExact(*window_, salt_.data(), salt_.size()) || !ReadExact(*window_, verifier, 2))
        throw KVException("Failed to read AES encryption headers");
    verifier_ = static_cast<uint16_t>(verifier[0] | (verifier[1] << 8));

    std::string material;
    std::wstring previous;
    bool havePrevious = false;
    for (int attempt = 1;; ++attempt) {
        const int answer = AskPassword(provider_, index_, password_);
        std::string utf8 = CUtils::WstringToStringUTF8(password_);
        material = KVCrypt::DeriveKey_PBKDF2_HMAC_SHA1(utf8, salt_, 1000, 2 * keyLength + 2);
        Wipe(utf8);
        // The size is tested first so that the verifier bytes exist before they are compared. Two
        // bytes let about one wrong password in 65536 through; the authentication code at the end
        // of the data catches that one.
        if (material.size() == static_cast<size_t>(2 * keyLength + 2) &&
            static_cast<unsigned char>(material[2 * keyLength]) == verifier[0] &&
            static_cast<unsigned char>(material[2 * keyLength + 1]) == verifier[1])
            break;
        Wipe(material);
        // A provider that may be asked again still has to come up with a
        // new password, and only so many times.
        const bool repeated = havePrevious && previous == password_;
        if (answer != kZipPasswordRetry || repeated || attempt >= kMostPasswordTries) {
            Wipe(password_);
            Wipe(previous);
            throw KVException(kCodeInvalidPassword, "Invalid password");
        }
        Wipe(previous);
        previous = password_;
        havePrevious = true;
        Wipe(password_);
    }
    Wipe(previous);

    // This points into material, so the HMAC and the cipher are both set up before material is
    // wiped.
    const uint8_t* key = reinterpret_cast<const uint8_t*>(material.data());
    // Holds back the last 10 bytes, which are the stored code and belong neither to the hash nor
    // to the cipher. The hash stream sits below the decryption because the code is computed over
    // the encrypted bytes.
    held_ = std::make_unique<SuffixInputStream>(*window_, kMacLength);
    sha_ = std::make_unique<Sha1>();
    hmac_ = std::make_unique<HMAC>(sha_.get(), key + keyLength, keyLength);
    hmacStream_ = std::make_unique<HashInputStream>(*held_, false, *hmac_, false);
    decrypt_ = std::make_unique<TransformationInputStream>(
        *hmacStream_, new RijndaelTransformation(false, RijndaelTransformation::kModeCounter, key, keyLength));
    Wipe(material);
    head_ = decrypt_.get();
    provider_.MemberPasswordAccepted(index_, password_);
    Wipe(password_);
}

// The 12 header bytes are read once and tried against each password with fresh keys, as decrypting
// changes the keys. Only the last decrypted byte is checked, so about one wrong password in 256
// passes here. That is why password_ is kept until Verify.
void ZipFileMemberDataInputStream::SetUpPkware()
{
    uint8_t header[12];
    if (!ReadExact(*window_, header, sizeof header))
        throw KVException("Failed to read PKWARE encryption header");
    std::wstring previous;
    bool havePrevious = false;
    for (int attempt = 1;; ++attempt) {
        const int answer = AskPassword(provider_, index_, password_);
        std::string bytes = CUtils::WstringToStringUTF8(password_);
        PkwareKeys keys(bytes);
        Wipe(bytes);
        uint8_t last = 0;
        for (const uint8_t b : header)
            last = keys.Decrypt(b);
        if (last == pkwareCheck_) {
            decrypt_ = std::make_unique<PkwareInputStream>(*window_, keys);
            head_ = decrypt_.get();
            break;
        }
        const bool repeated = havePrevious && previous == password_;
        if (answer != kZipPasswordRetry || repeated || attempt >= kMostPasswordTries) {
            Wipe(password_);
            Wipe(previous);
            throw KVException(kCodeInvalidPassword, "Invalid password");
        }
        Wipe(previous);
        previous = password_;
        havePrevious = true;
        Wipe(password_);
    }
    Wipe(previous);
    mbedtls_platform_zeroize(header, sizeof header);
    // The password counts as accepted once the data proved it (Verify).
}

void ZipFileMemberDataInputStream::Verify()
{
    // Whatever the layers still hold must come out now: data beyond the
    // declared size is a fault, and the code covers every stored byte.
    char scratch[4096];
    // Only a negative result ends the loop; a 0 just means reading again.
    for (;;) {
        const int64_t got = head_->Read(scratch, sizeof scratch);
        if (got < 0)
            break;
        if (got > 0)
            throw KVException(kCodeVerification, "Already verified and some data available");
    }
    if (hmac_) {
        // The inflater can reach the end of its stream with stored bytes still unread. Pulling
        // them through the hash stream gets them into the code and brings the stored suffix fully
        // into held_.
        while (hmacStream_->Read(scratch, sizeof scratch) > 0) {}
        uint8_t mac[20];
        hmac_->Finish(mac, sizeof mac);
        const bool same = std::memcmp(mac, held_->GetSuffix(), kMacLength) == 0;
        mbedtls_platform_zeroize(mac, sizeof mac);
        if (!same)
            throw KVException(kCodeAuthentication, "Authentication failed");
        // Tells Read that a size or CRC fault found after this point is to be reported as it is,
        // without computing the code a second time.
        authenticated_ = true;
    }
    // Catches data that ended early: with 1000 bytes declared and 900 delivered, the end of the
    // stream leads here and throws.
    if (static_cast<uint64_t>(delivered_) != uncompressedSize_)
        throw KVException(kCodeVerification, "Verification failed");
    if (crcExpected_ && crcHash_->Value() != crc_)
        throw KVException(kCodeVerification, "Verification failed");
    verified_ = true;
    if (kind_ == TZipEncryption::PKWare) {
        provider_.MemberPasswordAccepted(index_, password_);
        Wipe(password_);
    }
}

// Verification runs inside the call that delivers the last declared byte, so a caller that reads
// exactly that many still gets the check, and a failure throws in place of returning those bytes.
// For 5000 bytes read by 4096, the calls return 4096, then 904 after verifying, then -1. After a
// failure each call throws until Reset succeeds.
int64_t ZipFileMemberDataInputStream::Read(void* buffer, uint64_t size)
{
    if (failed_)
        throw KVException("Member data stream failed before");
    if (verified_)
        return -1;
    try {
        const int64_t got = head_->Read(buffer, size);
        if (got > 0) {
            delivered_ += got;
            if (static_cast<uint64_t>(delivered_) > uncompressedSize_)
                throw KVException(kCodeVerification, "Already verified and some data available");
            if (static_cast<uint64_t>(delivered_) == uncompressedSize_)
                Verify();
        } else if (got < 0) {
            Verify();
        }
        return got;
    } catch (const KVException& e) {
        failed_ = true;
        Wipe(password_);
        // Damaged encrypted data says so by its authentication code, which
        // is checked before the fault of a later layer is believed.
        if (hmac_ && !verified_ && !authenticated_ && e.GetErrorCode() != kCodeAuthentication && !Authentic())
            throw KVException(kCodeAuthentication, "Authentication failed");
        throw;
    } catch (...) {
        failed_ = true;
        Wipe(password_);
        throw;
    }
}

// Repeats the comparison of Verify for a stream that has already failed, and takes a fault while
// reading the rest as not authentic. It uses up the HMAC, so only Reset makes the stream usable
// again.
bool ZipFileMemberDataInputStream::Authentic()
{
    try {
        char scratch[4096];
        while (hmacStream_->Read(scratch, sizeof scratch) > 0) {}
        uint8_t mac[20];
        hmac_->Finish(mac, sizeof mac);
        const bool same = std::memcmp(mac, held_->GetSuffix(), kMacLength) == 0;
        mbedtls_platform_zeroize(mac, sizeof mac);
        return same;
    } catch (...) {
        return false;
    }
}

// Layers go before the window is rewound, as they hold data from the old position. Build then
// reads the encryption header afresh and asks the provider for the password again.
void ZipFileMemberDataInputStream::Reset()
{
    Teardown();
    window_->Reset();
    delivered_ = 0;
    verified_ = false;
    authenticated_ = false;
    failed_ = false;
    try {
        Build();
    } catch (...) {
        // A failed Build can leave head_ on a lower layer, even the raw window; this flag keeps
        // Read from handing out its bytes.
        failed_ = true;
        Wipe(password_);
        throw;
    }
}

// --- ZipFileMemberDataOutputStream ---

ZipFileMemberDataOutputStream::ZipFileMemberDataOutputStream(ZipFile& archive, ZipArchiveOutput* output,
                                                             TZipEncryption kind, const std::string& localHeader,
                                                             const std::string& name, const std::string& extra)
    : output_(output), kind_(kind)
{
    crc_ = std::make_unique<Crc32>();
    if (kind == TZipEncryption::None) {
        output_->WriteString(localHeader);
        output_->WriteString(name);
        output_->WriteString(extra);
        dataStart_ = output_->Position();
        compress_ = std::make_unique<TransformationOutputStream>(*output_, new ZlibTransformation(true, true));
        head_ = compress_.get();
        return;
    }
    if (!IsAes(kind))
        throw KVException("Unsupported encryption");

    // Every AES kind is written with a 256-bit key.
    kind_ = TZipEncryption::Aes256;
    std::string salt(16, '\0');
    archive.GetMemberSalt(salt);
    if (salt.size() != 16)
        throw KVException("Unsupported aes bits");
    // Password and keys are settled before the first byte is written, so a refusal up to here adds
    // nothing to the archive output. There is a single request and no retry, because a new member
    // has nothing to test a password against.
    std::wstring password;
    AskPassword(archive, kZipWritingMember, password);
    std::string utf8 = CUtils::WstringToStringUTF8(password);
    Wipe(password);
    std::string material = KVCrypt::DeriveKey_PBKDF2_HMAC_SHA1(utf8, salt, 1000, 66);
    Wipe(utf8);
    if (material.size() != 66)
        throw KVException("Failed to derive the member key");
    const uint8_t* key = reinterpret_cast<const uint8_t*>(material.data());

    output_->WriteString(localHeader);
    output_->WriteString(name);
    output_->WriteString(extra);
    // Taken before the salt, so the compressed size includes the salt, the verifier and the
    // authentication code but not the headers.
    dataStart_ = output_->Position();
    output_->WriteString(salt);
    output_->Write(material.data() + 64, 2);

    sha_ = std::make_unique<Sha1>();
    hmac_ = std::make_unique<HMAC>(sha_.get(), key + 32, 32);
    hmacStream_ = std::make_unique<HashOutputStream>(*output_, false, *hmac_, false);
    encrypt_ = std::make_unique<TransformationOutputStream>(
        *hmacStream_, new RijndaelTransformation(true, RijndaelTransformation::kModeCounter, key, 32));
    Wipe(material);
    compress_ = std::make_unique<TransformationOutputStream>(*encrypt_, new ZlibTransformation(true, true));
    head_ = compress_.get();
}

ZipFileMemberDataOutputStream::~ZipFileMemberDataOutputStream()
{
    // Layers go before the archive output they write into.
    compress_.reset();
    encrypt_.reset();
    hmacStream_.reset();
    hmac_.reset();
    sha_.reset();
}

// Layers take at most 1 GiB at a time because the piece length is 32 bits wide; 2.5 GiB goes out
// as 1, 1 and 0.5. The CRC is taken over the plain bytes, after the layers have accepted them.
void ZipFileMemberDataOutputStream::Write(const char* data, uint64_t size)
{
    if (finished_)
        throw KVException("Member data stream already finished");
    while (size > 0) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(size, 1u << 30));
        head_->Write(data, piece);
        crc_->Update(reinterpret_cast<const uint8_t*>(data), piece);
        data += piece;
        size -= piece;
    }
}

// The flag is set first, so a flush that throws is not repeated by a second call. Flushing must
// precede the HMAC's Finish, since the compressor's last bytes still have to be encrypted and
// hashed. The code itself goes straight to output_, past both layers.
void ZipFileMemberDataOutputStream::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    head_->Flush();
    if (hmac_) {
        uint8_t mac[20];
        hmac_->Finish(mac, sizeof mac);
        output_->Write(reinterpret_cast<const char*>(mac), kMacLength);
        mbedtls_platform_zeroize(mac, sizeof mac);
    }
}

uint32_t ZipFileMemberDataOutputStream::Crc() const { return crc_->Value(); }

// --- ZipFileMemberOutputStream ---

ZipFileMemberOutputStream::ZipFileMemberOutputStream(ZipFile* archive, ZipFileMemberDataOutputStream* data,
                                                     TZipDirectoryRecord record, bool writeDescriptor)
    : CountingOutputStream(*data, true), archive_(archive), data_(data), record_(std::move(record)),
      writeDescriptor_(writeDescriptor)
{}

// Finishes a member whose user did not do so; after an explicit FinishMember the call returns at
// once. An exception leaving a destructor would end the program.
ZipFileMemberOutputStream::~ZipFileMemberOutputStream()
{
    try {
        FinishMember();
    } catch (...) {
        // FinishMember reports through the archive.
    }
}

void ZipFileMemberOutputStream::Write(const char* data, uint64_t size)
{
    if (finished_)
        throw KVException("Member stream already finished");
    try {
        CountingOutputStream::Write(data, size);
    } catch (...) {
        // What was lost cannot be written again: the member can only fail.
        writeFailed_ = true;
        throw;
    }
}

// Standard and other exceptions alike end in a log entry and MemberFailed, so a caller learns the
// outcome from the archive and not from a throw. If MemberFinished itself throws, MemberFailed
// follows it.
void ZipFileMemberOutputStream::FinishMember()
{
    if (finished_)
        return;
    finished_ = true;
    try {
        if (writeFailed_)
            throw KVException("Member data was not written whole");
        data_->Finish();
        record_.uncompressedSize = static_cast<uint64_t>(count_);
        record_.crc = data_->Crc();
        // Correct only after Finish, which pushes out the compressed tail and the code. With AES,
        // 100 deflated bytes give 16 + 2 + 100 + 10 = 128.
        record_.compressedSize = static_cast<uint64_t>(data_->Output().Position() - data_->DataStart());
        // The kind is taken from the data stream because each AES kind asked for is written as
        // Aes256.
        record_.SetKind(data_->Kind());
        archive_->MemberFinished(this, record_, data_->Output(), writeDescriptor_);
    } catch (const std::exception& e) {
        KVLogHook::Write(KVLogHook::kError, std::string("ZIP member could not be finished: ") + e.what());
        archive_->MemberFailed(this, &data_->Output());
    } catch (...) {
        KVLogHook::Write(KVLogHook::kError, "ZIP member could not be finished");
        archive_->MemberFailed(this, &data_->Output());
    }
}
