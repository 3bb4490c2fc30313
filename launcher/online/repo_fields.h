// What the other-projects list reads from a repository answer of the GitHub
// REST API, and the file extension of a picture address. The answers come
// from the network: every function takes any bytes.
#pragma once

#include <string>

namespace mirvel {

// The value of the first occurrence of key in a JSON text, as text; empty
// when missing or null.
std::string JsonField(const std::string& text, const std::string& key);
// "2024-03-05T10:00:00Z" -> "5 Mar 2024"; empty when it does not read as a date.
std::string PushedDateText(const std::string& pushedAt);
// A star count read base 10, clamped into 0..INT_MAX; -1 when the text is empty.
int StarCount(const std::string& text);
// The extension of a picture address: from the last "." of its last path piece
// on, ".img" without one (or with anything but letters and digits after it).
std::string PictureExtension(const std::string& url);

} // namespace mirvel
