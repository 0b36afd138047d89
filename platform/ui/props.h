// Conversion of layout property values (JSON) with loud failures.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "platform/ui/types.h"

namespace ui::props {

int to_int(const std::string &key, const nlohmann::json &v);
bool to_bool(const std::string &key, const nlohmann::json &v);
std::string to_string(const std::string &key, const nlohmann::json &v);
// "alClient", "alTop", ...
Align to_align(const nlohmann::json &v);
// ["akLeft", "akTop", ...]
unsigned to_anchors(const nlohmann::json &v);
// "clBtnFace", "clWhite", ..., "#RRGGBB"
Color to_color(const nlohmann::json &v);
// "crDefault", "crHandPoint", "crHourGlass"
int to_cursor(const nlohmann::json &v);
// A name out of a fixed list: returns its index, throws with the list otherwise.
int to_enum(const std::string &key, const nlohmann::json &v,
            std::initializer_list<const char *> names);

}  // namespace ui::props
