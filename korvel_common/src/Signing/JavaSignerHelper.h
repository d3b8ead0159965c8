#pragma once

#include "Foundation/KorvelExport.h"
#include "Signing/KVConfigPdfParameters.h"
#include "Signing/SignerProgress.h"

#include <string>
#include <vector>

// The task files handed to the signer program, and the running of it.
class KORVEL_API JavaSignerHelper
{
public:
    JavaSignerHelper() = delete;

    // --- Task files ---
    // 16 bytes: the first half of 379 rounds of SHA-256 over the task path
    // (UTF-8, as passed to the signer) followed by the shared key text.
    static std::string DeriveSignerKey(const std::string& input);
    // A fresh IV followed by the AES-128-CBC cipher text (PKCS#7 padding).
    static std::string AesEncrypt(const std::string& plain, const std::string& key);
    static std::string AesDecrypt(const std::string& cipher, const std::string& key);
    static void EncryptContentToFile(const std::string& content, const std::wstring& path);
    static std::string ReadFromFile(const std::wstring& path);
    static std::string ReadAndDecryptFile(const std::wstring& path);

    // --- The signer run ---
    // Depth-first below folder: the first file named exactly "java" whose
    // "-version" is 1.8 or later; it is kept for the process.
    static std::wstring FindJavaInDirectory(const std::wstring& folder);
    static bool IsVersionCompatible(const std::wstring& javaPath, std::wstring& version);
    // Runs a command line (split the Windows way, started without a shell),
    // its output and errors read through one pipe. Ends the program after
    // the configured time-out ("javasignertimeoutms", 10 minutes).
    static CommandResult ExecuteCommand(const std::wstring& commandLine, bool hideWindow,
                                        ISignerProgressListener& listener);
    static std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);
};

// The JSON text of a task ("qrdetect" or "sign").
KORVEL_API std::string BuildSignerTask(const std::string& taskType, const KVConfigPdfParameters& settings,
                                       const std::vector<KVConfigPdfParameters>& documents);

// A compatible Java runtime: the product's "zulu-jre8" folder, then the
// system's JVM folder; empty when none. The first answer is kept.
KORVEL_API std::wstring FindJavaExecutable();
// kvsigner.jar beside the framework library.
KORVEL_API std::wstring GetSignerJarPath();
KORVEL_API CommandResult RunJavaSigner(const std::wstring& taskFile, ISignerProgressListener& listener);

// One task's folder and file under the product temp folder; the folder (0700)
// is created at construction and removed with its contents at destruction.
class KORVEL_API SignerTaskFolder
{
public:
    SignerTaskFolder();
    ~SignerTaskFolder();
    SignerTaskFolder(const SignerTaskFolder&) = delete;
    SignerTaskFolder& operator=(const SignerTaskFolder&) = delete;

    const std::wstring& Folder() const { return folder_; }
    const std::wstring& TaskFile() const { return taskFile_; }

private:
    std::wstring folder_;
    std::wstring taskFile_;
};
