/*
 * Supplies the window side of the table file conversion: a form with a progress bar, a progress
 * object that shows and updates it, and installers that give the conversion a factory for that
 * object and a yes/no box for the question before replacing a file.
 */
#include "windowkit/dbdyngridimport_form.h"

#include "table/dbdyngridfilehandler_unit.h"
#include "table/dbdyngridimport_unit.h"

Tdbdyngridimport_form::Tdbdyngridimport_form(ui::Component *owner) : ui::Form(owner)
{
    ui::Binding b;
    b.field("Progress", Progress);
    load("/vx/forms/dbdyngridimport_form.json", b);
}

VX_REGISTER_FORM(Tdbdyngridimport_form);

namespace {

// Shown without waiting while the conversion runs on the main thread; repainted when the
// position changes.
class WindowProgress : public TDbImportProgress {
public:
    // The form has no owner, so the destructor frees it explicitly; process_messages lets it
    // appear before the conversion occupies the main thread.
    WindowProgress() : form_(new Tdbdyngridimport_form(nullptr))
    {
        form_->Progress->set_position(0);
        form_->show();
        ui::app().process_messages();
    }
    ~WindowProgress() override
    {
        form_->close();
        ui::free_component(form_);
    }
    void setposition(int position) override
    {
        form_->Progress->set_position(position);
        form_->repaint();
        // Without this the new position would not be painted until the conversion hands control
        // back to the event loop.
        ui::app().process_messages();
    }

private:
    Tdbdyngridimport_form *form_;
};

}  // namespace

void dbdyngridimport_usewindow()
{
    // Each object the factory makes opens its own window, which closes when that object is
    // destroyed.
    TDBdyngridimport::setprogressfactory([] { return std::make_unique<WindowProgress>(); });
}

void dbdyngrid_usewindows()
{
    dbdyngridimport_usewindow();
    TDbDynGridFileHandler::setconfirmhandler([](const std::string &question) {
        return ui::message_dlg(question, ui::MsgDlgType::Confirmation, ui::mbYesNo) == ui::mrYes;
    });
}
