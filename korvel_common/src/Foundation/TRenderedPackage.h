#pragma once

#include "Foundation/KorvelExport.h"
#include "Foundation/TFormatPackage.h"

#include <string>

// A package rendered once into text of its own, for a rendering that comes
// after the caller's texts may be gone (a scope's closing log line, a queued
// message). The package it hands out points at this object's text, so it is
// valid while this object lives and is not moved from.
class KORVEL_API TRenderedPackage
{
public:
    explicit TRenderedPackage(const TFormatPackage& package);

    const std::string& Text() const { return text_; }
    std::wstring ToWString() const;

    // A package without arguments whose message is the kept text: it renders
    // to that text unchanged, placeholders in it included.
    TFormatPackage Package() const;

private:
    std::string text_;
};
