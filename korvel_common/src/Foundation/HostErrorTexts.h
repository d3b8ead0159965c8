#pragma once

// The host program's API error codes with their fixed English texts.
namespace KVHostErrors {

// The text of a host API error code, or null when the code is not one.
const char* TextOf(int code);

// Number of codes in the table.
int Count();

} // namespace KVHostErrors
