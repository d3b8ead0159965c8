#include "Network/MHTTPRequestHandler.h"

MHTTPRequestHandler::~MHTTPRequestHandler() = default;
