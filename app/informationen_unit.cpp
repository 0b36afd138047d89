/*
 * Builds the about window and wires its labels and buttons to outside pages, the feedback mail and
 * the main window's help action. The first window built registers itself in the global infoform,
 * and its destructor clears that entry. setversioninfo fills the version texts and then blocks in
 * show_modal.
 */
#include "app/informationen_unit.h"

#include <ctime>

#include "app/mainunit.h"
#include "core/feedbackmail_unit.h"
#include "core/os_api_unit.h"
#include "core/settingsfile_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/ui/application.h"
#include "platform/ui/stdctrls.h"

std::string UpdateCheckAddress(const std::string &version)
{
    // Only the text before the first blank is appended, so "2.1 beta" yields the page plus "2.1".
    // With no blank, substr takes the whole version.
    return updatepruefseite + version.substr(0, version.find(' '));
}

Tinfoform::Tinfoform(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("logo_infohintergrund", logo_infohintergrund)
        .field("Image_Paypal", Image_Paypal)
        .field("label_info", label_info)
        .field("label_info2", label_info2)
        .field("Label_mail", Label_mail)
        .field("Label_web", Label_web)
        .field("schliessen", schliessen)
        .field("Feedback", Feedback)
        .field("webseite", webseite)
        .field("updatepruefen", updatepruefen)
        .field("hilfe", hilfe)
        .on("schliessenClick", this, &Tinfoform::schliessenClick)
        .on("Label_webClick", this, &Tinfoform::Label_webClick)
        .on("Label_paypalClick", this, &Tinfoform::Label_paypalClick)
        .on("Label_mailClick", this, &Tinfoform::Label_mailClick)
        .on("hilfeClick", this, &Tinfoform::hilfeClick)
        .on("FeedbackClick", this, &Tinfoform::FeedbackClick)
        .on("webseiteClick", this, &Tinfoform::webseiteClick)
        .on("updatepruefenClick", this, &Tinfoform::updatepruefenClick);
    load("/vx/forms/infoform.json", b);
    Label_mail->set_caption(supportmailadresse);
    Label_web->set_caption(::webseite);
    // Only the first instance becomes infoform. Later instances leave it alone, and each
    // destructor clears it only when it points to itself.
    if (!infoform) infoform = this;
}

Tinfoform::~Tinfoform()
{
    if (infoform == this) infoform = nullptr;
}

void Tinfoform::setversioninfo()
{
    label_info->set_caption(progname + " Version " + programversion);
    label_info2->set_caption("(" + programdatum + ")");
    show_modal();
}

void Tinfoform::schliessenClick(ui::Component *) { close(); }
void Tinfoform::Label_webClick(ui::Component *) { shellopen("Open", ::webseite, "", "", 5); }
void Tinfoform::Label_paypalClick(ui::Component *) { shellopen("Open", spendenlink, "", "", 5); }
void Tinfoform::webseiteClick(ui::Component *) { shellopen("Open", datenschutzseite, "", "", 5); }

void Tinfoform::updatepruefenClick(ui::Component *)
{
    shellopen("Open", UpdateCheckAddress(programversion), "", "", 5);
}

void Tinfoform::Label_mailClick(ui::Component *)
{
    // The day count is today's day number minus INSTDATUM. It is narrowed to 32 bits together with
    // UCOUNT.
    sendfeedbackmail(progname, programversion, userid, static_cast<int32_t>(UCOUNT),
                     static_cast<int32_t>(DayNumber(std::time(nullptr)) - INSTDATUM), "Feedback",
                     "");
}

void Tinfoform::FeedbackClick(ui::Component *sender) { Label_mailClick(sender); }

void Tinfoform::hilfeClick(ui::Component *sender)
{
    // Help is passed on only when the main form is a TMainform; otherwise the click does nothing.
    if (auto *main = dynamic_cast<TMainform *>(ui::app().main_form()))
        main->Action_HilfeExecute(sender);
}
VX_REGISTER_FORM(Tinfoform);
