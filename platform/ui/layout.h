// The registry of component types that layouts may name ("TPanel" -> ui::Panel).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace ui {

using ComponentFactory = std::function<Component *(Component *owner)>;

// Registers a type name (the built-in controls are registered on first use).
void register_component_type(const std::string &type, ComponentFactory f);
// Creates a component of the named type; throws LayoutError for an unknown type.
Component *create_component(const std::string &type, Component *owner);
std::vector<std::string> component_types();

// Every layout resource below "/vx/" (paths like "/vx/forms/messagedlgform.json").
std::vector<std::string> layout_resources();
// The text of a layout: a resource path, or a file path when no resource has that name.
std::string read_layout(const std::string &path);

}  // namespace ui
