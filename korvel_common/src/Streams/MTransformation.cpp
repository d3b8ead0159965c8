/*
 * Supplies the defaults: a transformation counts as complete unless it overrides IsComplete.
 */
#include "Streams/MTransformation.h"

MTransformation::~MTransformation() = default;

bool MTransformation::IsComplete() const { return true; }
