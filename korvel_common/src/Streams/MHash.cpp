/*
 * Gives the abstract digest's virtual destructor its single out-of-line definition.
 */
#include "Streams/MHash.h"

MHash::~MHash() = default;
