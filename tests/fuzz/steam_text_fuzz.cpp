// fuzz-sources: launcher/online/vdf.cpp launcher/online/steam_install.cpp support/platform.cpp
// The two text scans on arbitrary bytes. The localconfig.vdf edit: an edited
// text scans cleanly and a second edit changes nothing. The loginusers.vdf
// account search: on small inputs, the same accounts as the regular
// expressions it replaces (which cannot take large inputs).
#include "launcher/online/steam_install.h"
#include "launcher/online/vdf.h"

#include <cstdlib>
#include <regex>

static std::vector<mirvel::LoginUser> ByRegex(const std::string& text) {
    static const std::regex block("\"(\\d{17})\"\\s*\\{([^}]*)\\}");
    static const std::regex recent("\"MostRecent\"\\s*\"1\"", std::regex::icase);
    static const std::regex stamp("\"Timestamp\"\\s*\"(\\d+)\"", std::regex::icase);
    std::vector<mirvel::LoginUser> users;
    for (std::sregex_iterator it(text.begin(), text.end(), block), end; it != end; ++it) {
        uint64_t id = 0;
        mirvel::ParseUint64((*it)[1].str(), &id);
        std::string body = (*it)[2].str();
        mirvel::LoginUser u;
        u.accountId = std::to_string(id - 76561197960265728ull);
        u.mostRecent = std::regex_search(body, recent);
        std::smatch m;
        if (std::regex_search(body, m, stamp) && !mirvel::ParseUint64(m[1].str(), &u.timestamp)) u.timestamp = 0;
        users.push_back(u);
    }
    return users;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t appId = (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24;
    std::string text((const char*)data + 4, size - 4);

    std::string edited;
    if (mirvel::EditLocalConfig(text, appId, edited)) {
        std::vector<mirvel::VdfToken> tokens;
        if (!mirvel::ScanVdfText(edited, tokens)) std::abort();
        std::string again;
        if (mirvel::EditLocalConfig(edited, appId, again)) std::abort();
    }

    std::vector<mirvel::LoginUser> users = mirvel::ScanLoginUsers(text);
    if (text.size() <= 2048) {
        std::vector<mirvel::LoginUser> want = ByRegex(text);
        if (users.size() != want.size()) std::abort();
        for (size_t i = 0; i < users.size(); i++) {
            if (users[i].accountId != want[i].accountId || users[i].mostRecent != want[i].mostRecent ||
                users[i].timestamp != want[i].timestamp)
                std::abort();
        }
    }
    std::vector<std::string> folders = {"1", "22"};
    mirvel::ChooseLoginUser(users, folders);
    return 0;
}
