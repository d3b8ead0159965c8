#pragma once

// Log entries of the network client code at the caller's site.
#include "Foundation/CKVLogger.h"
#include "Foundation/LogScope.h"
#include "Foundation/TFormatPackage.h"

#define KV_NET_LOG_INFO(...) CKVLogger::Log(false, __FILE__, __LINE__, __func__, TFormatPackage(__VA_ARGS__))
#define KV_NET_LOG_ERROR(...) CKVLogger::Log(true, __FILE__, __LINE__, __func__, TFormatPackage(__VA_ARGS__))
#define KV_NET_SCOPE_CAT2(a, b) a##b
#define KV_NET_SCOPE_CAT(a, b) KV_NET_SCOPE_CAT2(a, b)
#define KV_NET_LOG_SCOPE(text)                                                                                         \
    LogScope KV_NET_SCOPE_CAT(netScope_, __LINE__)(__FILE__, __LINE__, __func__, TFormatPackage(TMessage(text)))
