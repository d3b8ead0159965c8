#pragma once

#define GLASVIEW_API __attribute__((visibility("default")))
