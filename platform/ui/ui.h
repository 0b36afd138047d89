// Everything of the window layer in one include.
#pragma once

#include "platform/ui/application.h"
#include "platform/ui/canvas.h"
#include "platform/ui/component.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"
#include "platform/ui/grids.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/layout.h"
#include "platform/ui/menus.h"
#include "platform/ui/pages.h"
#include "platform/ui/responder.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/trampoline.h"
#include "platform/ui/types.h"
