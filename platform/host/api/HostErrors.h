#pragma once

#include "host/api/HostExport.h"

#include <cstdint>

// The host's result codes. Every host call answers one of them: 0 for success,
// else a code of the 0x8106xxxx range below.
namespace kvhost {

constexpr int32_t Code(uint32_t bits) { return static_cast<int32_t>(bits); }

constexpr int32_t NoError = 0;

constexpr int32_t APIERR_GENERAL = Code(0x81060001);
constexpr int32_t APIERR_MEMFULL = Code(0x81060002);
constexpr int32_t APIERR_CANCEL = Code(0x81060003);

constexpr int32_t APIERR_BADID = Code(0x81060065);
constexpr int32_t APIERR_BADINDEX = Code(0x81060066);
constexpr int32_t APIERR_BADNAME = Code(0x81060067);
constexpr int32_t APIERR_BADPARS = Code(0x81060068);
constexpr int32_t APIERR_BADPOLY = Code(0x81060069);
constexpr int32_t APIERR_BADDATABASE = Code(0x8106006A);
constexpr int32_t APIERR_BADWINDOW = Code(0x8106006B);
constexpr int32_t APIERR_BADKEYCODE = Code(0x8106006C);
constexpr int32_t APIERR_BADPLATFORMSIGN = Code(0x8106006D);
constexpr int32_t APIERR_BADPLANE = Code(0x8106006E);
constexpr int32_t APIERR_BADUSERID = Code(0x8106006F);
constexpr int32_t APIERR_BADVALUE = Code(0x81060070);
constexpr int32_t APIERR_BADELEMENTTYPE = Code(0x81060071);
constexpr int32_t APIERR_IRREGULARPOLY = Code(0x81060072);

constexpr int32_t APIERR_NO3D = Code(0x810600C9);
constexpr int32_t APIERR_NOMORE = Code(0x810600CA);
constexpr int32_t APIERR_NOPLAN = Code(0x810600CB);
constexpr int32_t APIERR_NOLIB = Code(0x810600CC);
constexpr int32_t APIERR_NOLIBSECT = Code(0x810600CD);
constexpr int32_t APIERR_NOSEL = Code(0x810600CE);
constexpr int32_t APIERR_NOTEDITABLE = Code(0x810600CF);
constexpr int32_t APIERR_NOTSUBTYPEOF = Code(0x810600D0);
constexpr int32_t APIERR_NOTEQUALMAIN = Code(0x810600D1);
constexpr int32_t APIERR_NOTEQUALREVISION = Code(0x810600D2);
constexpr int32_t APIERR_NOTEAMWORKPROJECT = Code(0x810600D3);

constexpr int32_t APIERR_NOUSERDATA = Code(0x810600DC);
constexpr int32_t APIERR_MOREUSER = Code(0x810600DD);
constexpr int32_t APIERR_LINKEXIST = Code(0x810600DE);
constexpr int32_t APIERR_LINKNOTEXIST = Code(0x810600DF);
constexpr int32_t APIERR_WINDEXIST = Code(0x810600E0);
constexpr int32_t APIERR_WINDNOTEXIST = Code(0x810600E1);
constexpr int32_t APIERR_UNDOEMPTY = Code(0x810600E2);
constexpr int32_t APIERR_REFERENCEEXIST = Code(0x810600E3);
constexpr int32_t APIERR_NAMEALREADYUSED = Code(0x810600E4);

constexpr int32_t APIERR_ATTREXIST = Code(0x8106012D);
constexpr int32_t APIERR_DELETED = Code(0x8106012E);
constexpr int32_t APIERR_LOCKEDLAY = Code(0x8106012F);
constexpr int32_t APIERR_HIDDENLAY = Code(0x81060130);
constexpr int32_t APIERR_INVALFLOOR = Code(0x81060131);
constexpr int32_t APIERR_NOTMINE = Code(0x81060132);
constexpr int32_t APIERR_NOACCESSRIGHT = Code(0x81060133);
constexpr int32_t APIERR_BADPROPERTY = Code(0x81060134);
constexpr int32_t APIERR_BADCLASSIFICATION = Code(0x81060135);

constexpr int32_t APIERR_MODULNOTINSTALLED = Code(0x81060191);
constexpr int32_t APIERR_MODULCMDMINE = Code(0x81060192);
constexpr int32_t APIERR_MODULCMDNOTSUPPORTED = Code(0x81060193);
constexpr int32_t APIERR_MODULCMDVERSNOTSUPPORTED = Code(0x81060194);
constexpr int32_t APIERR_NOMODULEDATA = Code(0x81060195);

constexpr int32_t APIERR_PAROVERLAP = Code(0x810601F5);
constexpr int32_t APIERR_PARMISSING = Code(0x810601F6);
constexpr int32_t APIERR_PAROVERFLOW = Code(0x810601F7);
constexpr int32_t APIERR_PARIMPLICIT = Code(0x810601F8);
constexpr int32_t APIERR_RUNOVERLAP = Code(0x810601FE);
constexpr int32_t APIERR_RUNMISSING = Code(0x810601FF);
constexpr int32_t APIERR_RUNOVERFLOW = Code(0x81060200);
constexpr int32_t APIERR_RUNIMPLICIT = Code(0x81060201);
constexpr int32_t APIERR_RUNPROTECTED = Code(0x81060202);
constexpr int32_t APIERR_EOLOVERLAP = Code(0x81060208);
constexpr int32_t APIERR_TABOVERLAP = Code(0x81060212);

constexpr int32_t APIERR_NOTINIT = Code(0x81060385);
constexpr int32_t APIERR_NESTING = Code(0x81060386);
constexpr int32_t APIERR_NOTSUPPORTED = Code(0x81060387);
constexpr int32_t APIERR_REFUSEDCMD = Code(0x81060388);
constexpr int32_t APIERR_REFUSEDPAR = Code(0x81060389);
constexpr int32_t APIERR_READONLY = Code(0x8106038A);
constexpr int32_t APIERR_SERVICEFAILED = Code(0x8106038B);
constexpr int32_t APIERR_COMMANDFAILED = Code(0x8106038C);
constexpr int32_t APIERR_NEEDSUNDOSCOPE = Code(0x8106038D);

constexpr int32_t APIERR_MISSINGCODE = Code(0x810603E9);
constexpr int32_t APIERR_MISSINGDEF = Code(0x810603EA);

// The English sentence of a code; "Unknown error code." for any other value.
KVHOST_API const char* ErrorText(int32_t code);
// The constant's name ("APIERR_BADID"), "NoError" for 0, empty when unknown.
KVHOST_API const char* ErrorName(int32_t code);
// How many codes the host knows (the table above).
KVHOST_API int ErrorCodeCount();

} // namespace kvhost
