// The about window: version, links to the maker's pages, feedback mail and the update check.
#pragma once

#include <string>

#include "windowkit/formhook_unit.h"

namespace ui {
class Label;
class Image;
class Button;
class BitBtn;
}  // namespace ui

inline const std::string datenschutzseite = "https://vendrolix.example.org/datenschutz";
inline const std::string updatepruefseite = "https://vendrolix.example.org/update?version=";

// The update-check address: the page followed by the version text up to its first blank.
std::string UpdateCheckAddress(const std::string &version);

class Tinfoform : public TFormHook {
public:
    explicit Tinfoform(ui::Component *owner);
    ~Tinfoform() override;
    // Fills the version labels and shows the window modally.
    void setversioninfo();

    void schliessenClick(ui::Component *sender);
    void Label_webClick(ui::Component *sender);
    void Label_paypalClick(ui::Component *sender);
    void Label_mailClick(ui::Component *sender);
    void hilfeClick(ui::Component *sender);
    void FeedbackClick(ui::Component *sender);
    void webseiteClick(ui::Component *sender);
    void updatepruefenClick(ui::Component *sender);

    ui::Image *logo_infohintergrund = nullptr, *Image_Paypal = nullptr;
    ui::Label *label_info = nullptr, *label_info2 = nullptr, *Label_mail = nullptr,
              *Label_web = nullptr;
    ui::Button *schliessen = nullptr, *Feedback = nullptr, *webseite = nullptr,
               *updatepruefen = nullptr;
    ui::BitBtn *hilfe = nullptr;
};

// The one about window (created at start, lives until the program ends).
inline Tinfoform *infoform = nullptr;
