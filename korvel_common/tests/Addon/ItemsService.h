#pragma once

// The item-version service stand-in (peers/items_service.py) as a child
// process: the port it listens on and the requests it recorded.
#include "Network/SocketTestPeer.h"
#include "support/TestSupport.h"

#include <json/reader.h>
#include <json/value.h>

#include <sstream>
#include <string>
#include <vector>

namespace addontest {

class ItemsService
{
public:
    ItemsService(const std::string& folder, const std::string& answers)
        : record_(folder + "/record.jsonl"), answers_(folder + "/answers.json"),
          peer_({"python3", std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Addon/peers/items_service.py",
                 record_, (kvtest::WriteFile(answers_, answers), answers_)})
    {
        port_ = peer_.ReadyPort();
    }
    int port() const { return port_; }
    // One JSON value per request received.
    std::vector<Json::Value> Requests() const
    {
        std::vector<Json::Value> out;
        if (!kvtest::FileExists(record_))
            return out;
        std::istringstream in(kvtest::ReadFile(record_));
        for (std::string line; std::getline(in, line);) {
            Json::Value v;
            std::istringstream one(line);
            Json::CharReaderBuilder b;
            std::string errors;
            if (Json::parseFromStream(b, one, &v, &errors))
                out.push_back(v);
        }
        return out;
    }

private:
    std::string record_, answers_;
    kvtest::Peer peer_;
    int port_ = 0;
};

} // namespace addontest
