#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

// The settings of one signing run, and one document entry of a signer task.
// Texts hold UTF-8.
struct KORVEL_API KVConfigPdfParameters
{
    std::string input;   // the PDF to process
    std::string output;  // output folder named by the caller
    std::string tempdir; // the run's task folder; set by the run itself
    int page = 0;        // page of the signature place
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    int angle = 0; // rotation of the detected code
    std::string imageId;
    std::string thumbprint; // signing certificate in the personal store
    std::string tsa;        // time-stamp server address
    std::string tsaUser;
    std::string tsaPass;
    std::string reason;
    std::string location;
    std::string contact;
    std::string image; // signature image
    bool toIncludeSignature = false;
    bool reserved = false; // carried with the record, never written to a task
};
