/*
 * Builds the page that writes tags from file names. The constructor binds the controls and
 * handlers and loads the form. setdefaults copies a default-constructed RTagsausdateinamen into
 * the controls, and the click handlers keep dependent edits enabled or cleared. The start handler
 * checks the separators before runfunction calls tagsnachtragen, which snapshots the options and
 * the first column of every ar_Dateien row for the engine function of the same name. The handlers
 * stop the extended-tag create and delete boxes from both being checked, and group/rating can only
 * stay on while create is checked.
 */
#include "filefunctions/windows/DI_funktion_tagsausdateinamen_Unit.h"

#include <vector>

#include "core/vendrolix_glob_unit.h"
#include "platform/resstring.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"
#include "tags/tag_genrelist_unit.h"

namespace {

using tagsausdateinamen_texts::rsstatactworking;

// Each text pairs a lookup key with its default wording.
VX_RESOURCESTRING(rsnodirselected, "DI_funktion_tagsausdateinamen_unit.rsnodirselected",
                  "Es muß mindestens ein zu bearbeitendes Laufwerk angegeben werden!");
VX_RESOURCESTRING(rsmissingseparator, "DI_funktion_tagsausdateinamen_unit.rsmissingseparator",
                  "Einer der benötigten Separatoren wurde nicht angegeben !");
VX_RESOURCESTRING(rsstartconfirmation, "DI_funktion_tagsausdateinamen_unit.rsstartconfirmation",
                  "Wollen die gewählte Funktion jetzt starten?");
VX_RESOURCESTRING(rsfinished, "DI_funktion_tagsausdateinamen_unit.rsfinished", "Fertig!");
VX_RESOURCESTRING(rsstatcapworking, "DI_funktion_tagsausdateinamen_unit.rsstatcapworking",
                  "Tags nachtragen");
VX_RESOURCESTRING(rsautocovermessage1, "DI_funktion_tagsausdateinamen_unit.rsautocovermessage1",
                  "Die Autocover Funktion übernimmt die erste gefundene Bilddatei im Ordner der "
                  "Mediendatei als Cover.");
VX_RESOURCESTRING(rsautocovermessage2, "DI_funktion_tagsausdateinamen_unit.rsautocovermessage2",
                  "Alternativ können Sie auch einen Dateinamen angeben (z.B. Cover.jpg)");

// Marker text put into the cover field in place of a file name when the auto button is used.
const char *const kfirstimage = "<firstimageinfolder>";

}  // namespace

TDI_funktion_tagsausdateinamen::TDI_funktion_tagsausdateinamen(ui::Component *owner)
    : TFileFunctionPage(owner)
{
    using P = TDI_funktion_tagsausdateinamen;
    ui::Binding b;
    bindpage(b);
    b.field("id3ausdateiname", id3ausdateiname)
        .field("cbSeperatorennurgueltigwennLeerzeichen", cbSeperatorennurgueltigwennLeerzeichen)
        .field("verzalsalbumeintragen", verzalsalbumeintragen)
        .field("album_eintragen", album_eintragen)
        .field("Jahr_eintragen", Jahr_eintragen)
        .field("genre_eintragen", genre_eintragen)
        .field("gruppewertung_eintragen", gruppewertung_eintragen)
        .field("Cover_eintragen", Cover_eintragen)
        .field("tagmerge", tagmerge)
        .field("id3v2erstellen", id3v2erstellen)
        .field("id3v2loeschen", id3v2loeschen);
    b.field("wahl1", wahl1).field("wahl2", wahl2).field("wahl3", wahl3).field("wahl4", wahl4);
    b.field("wahlsonst", wahlsonst).field("E_genre", E_genre);
    b.field("Separator1", Separator1)
        .field("separator2", separator2)
        .field("separator3", separator3);
    b.field("E_album", E_album).field("e_jahr", e_jahr).field("e_gruppe", e_gruppe);
    b.field("e_Cover", e_Cover).field("e_wertung", e_wertung);
    b.field("btnCoverAuto", btnCoverAuto).field("btnCoverwaehlen", btnCoverwaehlen);
    b.field("id3nachtragen_start", id3nachtragen_start);
    b.field("OpenPictureDialogCover", OpenPictureDialogCover);
    b.on("album_eintragenClick", this, &P::album_eintragenClick)
        .on("Jahr_eintragenClick", this, &P::Jahr_eintragenClick)
        .on("genre_eintragenClick", this, &P::genre_eintragenClick)
        .on("gruppewertung_eintragenClick", this, &P::gruppewertung_eintragenClick)
        .on("Cover_eintragenClick", this, &P::Cover_eintragenClick)
        .on("btnCoverAutoClick", this, &P::btnCoverAutoClick)
        .on("btnCoverwaehlenClick", this, &P::btnCoverwaehlenClick)
        .on("id3v2erstellenClick", this, &P::id3v2erstellenClick)
        .on("id3v2loeschenClick", this, &P::id3v2loeschenClick)
        .on("id3nachtragen_startClick", this, &P::id3nachtragen_startClick);
    load("/vx/forms/DI_funktion_tagsausdateinamen_Unit.json", b);
}

void TDI_funktion_tagsausdateinamen::FormCreate(ui::Component *sender)
{
    // -1 matches no percentage that a run with done between 0 and total produces, so the first
    // save-progress report is shown.
    speicherfortschritt.lastpercent = -1;
    setdefaults();
    // The TCWPage base is called directly, so this page bypasses any FormCreate of
    // TFileFunctionPage.
    TCWPage::FormCreate(sender);
}

void TDI_funktion_tagsausdateinamen::setdefaults()
{
    // A default-constructed options record is the one source of default values, so the controls
    // start with what the engine type declares.
    const RTagsausdateinamen d;
    id3ausdateiname->set_checked(d.id3ausdateiname);
    wahl1->set_item_index(d.schema.wahl1);
    wahl2->set_item_index(d.schema.wahl2);
    wahl3->set_item_index(d.schema.wahl3);
    wahl4->set_item_index(d.schema.wahl4);
    wahlsonst->set_item_index(d.schema.wahlsonst);
    Separator1->set_text(d.schema.separator1);
    separator2->set_text(d.schema.separator2);
    separator3->set_text(d.schema.separator3);
    cbSeperatorennurgueltigwennLeerzeichen->set_checked(d.schema.nurmitleerzeichen);
    verzalsalbumeintragen->set_checked(d.verzalsalbumeintragen);
    album_eintragen->set_checked(d.album_eintragen);
    E_album->set_text(d.album);
    Jahr_eintragen->set_checked(d.jahr_eintragen);
    e_jahr->set_text(d.jahr);
    genre_eintragen->set_checked(d.genre_eintragen);
    // The genre list is rebuilt from the tag library's names on every call, then the text is
    // emptied so no genre is preselected.
    std::vector<std::string> genres;
    for (const char *g : vx::tags::genrelistnames()) genres.emplace_back(g);
    E_genre->set_items(genres);
    E_genre->set_text("");
    gruppewertung_eintragen->set_checked(d.gruppewertung_eintragen);
    e_wertung->set_value(d.wertung);
    e_gruppe->set_text(d.gruppe);
    Cover_eintragen->set_checked(d.cover_eintragen);
    e_Cover->set_text(d.cover);
    tagmerge->set_checked(d.tagmerge);
    id3v2erstellen->set_checked(d.id3v2erstellen);
    id3v2loeschen->set_checked(d.id3v2loeschen);
    // The handlers run only after every box is set, so each dependent edit is enabled to match.
    // Group/rating comes after id3v2erstellen because it reads that box.
    album_eintragenClick(album_eintragen);
    Jahr_eintragenClick(Jahr_eintragen);
    gruppewertung_eintragenClick(gruppewertung_eintragen);
    genre_eintragenClick(genre_eintragen);
    // The cover edit is only switched, not cleared as Cover_eintragenClick would do, so a default
    // cover text survives.
    switchedit(e_Cover, Cover_eintragen->checked());
}

// Reads every control at call time; the unicode flag comes from the global UnicodeTagsErzeugen,
// not from this page.
RTagsausdateinamen TDI_funktion_tagsausdateinamen::optionen() const
{
    RTagsausdateinamen o;
    o.id3ausdateiname = id3ausdateiname->checked();
    o.schema.separator1 = Separator1->text();
    o.schema.separator2 = separator2->text();
    o.schema.separator3 = separator3->text();
    o.schema.wahl1 = wahl1->item_index();
    o.schema.wahl2 = wahl2->item_index();
    o.schema.wahl3 = wahl3->item_index();
    o.schema.wahl4 = wahl4->item_index();
    o.schema.wahlsonst = wahlsonst->item_index();
    o.schema.nurmitleerzeichen = cbSeperatorennurgueltigwennLeerzeichen->checked();
    o.verzalsalbumeintragen = verzalsalbumeintragen->checked();
    o.album_eintragen = album_eintragen->checked();
    o.album = E_album->text();
    o.jahr_eintragen = Jahr_eintragen->checked();
    o.jahr = e_jahr->text();
    o.genre_eintragen = genre_eintragen->checked();
    o.genre = E_genre->text();
    o.gruppewertung_eintragen = gruppewertung_eintragen->checked();
    o.wertung = e_wertung->value();
    o.gruppe = e_gruppe->text();
    o.cover_eintragen = Cover_eintragen->checked();
    o.cover = e_Cover->text();
    o.tagmerge = tagmerge->checked();
    o.id3v2erstellen = id3v2erstellen->checked();
    o.id3v2loeschen = id3v2loeschen->checked();
    o.unicode = UnicodeTagsErzeugen;
    return o;
}

void TDI_funktion_tagsausdateinamen::album_eintragenClick(ui::Component *)
{
    bool on = album_eintragen->checked();
    switchedit(E_album, on);
    // Unchecking empties the album, so a disabled edit gives optionen() an empty album.
    if (!on) E_album->set_text("");
}

void TDI_funktion_tagsausdateinamen::Jahr_eintragenClick(ui::Component *)
{
    bool on = Jahr_eintragen->checked();
    switchedit(e_jahr, on);
    if (!on) e_jahr->set_text("");
}

void TDI_funktion_tagsausdateinamen::genre_eintragenClick(ui::Component *)
{
    switchedit(E_genre, genre_eintragen->checked());
    // Unlike the other fields, the genre text is not cleared here; only the list selection is
    // dropped, whichever way the box goes.
    E_genre->set_item_index(-1);
}

void TDI_funktion_tagsausdateinamen::gruppewertung_eintragenClick(ui::Component *)
{
    // Group and rating need the extended tag: with creation off, the box is forced off before its
    // state is read.
    if (!id3v2erstellen->checked()) gruppewertung_eintragen->set_checked(false);
    bool on = gruppewertung_eintragen->checked();
    switchedit(e_gruppe, on);
    switchedit(e_wertung, on);
    if (!on) {
        e_gruppe->set_text("");
        // The rating falls back to 1 while disabled.
        e_wertung->set_value(1);
    }
}

void TDI_funktion_tagsausdateinamen::Cover_eintragenClick(ui::Component *)
{
    bool on = Cover_eintragen->checked();
    switchedit(e_Cover, on);
    if (!on) e_Cover->set_text("");
}

void TDI_funktion_tagsausdateinamen::btnCoverAutoClick(ui::Component *)
{
    // The marker replaces any chosen file; the two message texts are joined with a carriage return
    // into one dialog.
    e_Cover->set_text(kfirstimage);
    ui::message_dlg(rsautocovermessage1.str() + "\r" + rsautocovermessage2.str(),
                    ui::MsgDlgType::Information, ui::mbOK);
}

void TDI_funktion_tagsausdateinamen::btnCoverwaehlenClick(ui::Component *)
{
    // A cancelled dialog keeps the previous cover text.
    if (OpenPictureDialogCover->execute()) e_Cover->set_text(OpenPictureDialogCover->filename);
}

void TDI_funktion_tagsausdateinamen::id3v2erstellenClick(ui::Component *)
{
    // Delete always takes the opposite of create, so unchecking create checks delete.
    id3v2loeschen->set_checked(!id3v2erstellen->checked());
    if (!id3v2erstellen->checked()) {
        gruppewertung_eintragen->set_checked(false);
        // The handler runs so the group and rating edits are disabled and reset as well.
        gruppewertung_eintragenClick(gruppewertung_eintragen);
    }
}

void TDI_funktion_tagsausdateinamen::id3v2loeschenClick(ui::Component *)
{
    // Delete cannot be turned on while create is checked; the click is undone.
    if (id3v2erstellen->checked()) {
        id3v2loeschen->set_checked(false);
    } else {
        // With create off, group/rating is turned off and its edits reset.
        gruppewertung_eintragen->set_checked(false);
        gruppewertung_eintragenClick(gruppewertung_eintragen);
    }
}

void TDI_funktion_tagsausdateinamen::id3nachtragen_startClick(ui::Component *)
{
    if (!checkfilelist(rsnodirselected)) return;
    // Each later field needs the separator before it. For example, wahl3 at index 2 with
    // separator2 empty stops the start. An index of 0 or -1 needs no separator.
    const std::pair<ui::ComboBox *, ui::Edit *> checks[] = {
        {wahl2, Separator1}, {wahl3, separator2}, {wahl4, separator3}};
    for (const auto &[list, sep] : checks) {
        if (list->item_index() > 0 && sep->text().empty()) {
            warn(rsmissingseparator);
            return;
        }
    }
    if (!confirmstart(rsstartconfirmation)) return;
    // The run shows the page's caption and finish texts plus an action text from the engine's text
    // set.
    runfunction(
        rsstatcapworking, [this](const RDateijobHooks &hooks) { tagsnachtragen(hooks); },
        rsfinished, rsstatactworking);
}

void TDI_funktion_tagsausdateinamen::tagsnachtragen(const RDateijobHooks &hooks)
{
    // The options are read inside the run, not at click time.
    RTagsausdateinamen o = optionen();
    std::vector<std::string> paths;
    // Column 0 of every row is passed as a path, empty cells included.
    for (int r = 0; r < ar_Dateien->getrowcount(); ++r) paths.push_back(ar_Dateien->getcell(0, r));
    ::tagsnachtragen(o, paths, hooks);
}

VX_REGISTER_FORM(TDI_funktion_tagsausdateinamen);
