#pragma once

// What the host library offers to add-on modules and to the host program.
#define KVHOST_API __attribute__((visibility("default")))
