// The title search of the tag editor: makes the audio fingerprint of the file with the decoder
// configured in the settings file, compares it with the fingerprint store (read only) and lists
// the other files of the same title; a double click takes over the chosen file's tags.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/stdctrls.h"
#include "windowkit/formhook_unit.h"

class TAFPComp;
struct RAFP;
struct RSimpleTags;
struct RAdvancedTags;

// The decoder settings of the DECODER section of a settings file ("#" stands for a double
// quote in the three texts); all off or empty when the file does not exist.
struct RTitleSearchDecoder {
    bool use = false;
    bool pipemode = false;
    std::string cmd, pipeoutparam, tempdir;
};
RTitleSearchDecoder readtitlesearchdecoder(const std::string &settingsfile);

class TTageditorFingerprintDlg : public TFormHook {
public:
    explicit TTageditorFingerprintDlg(ui::Component *owner);
    ~TTageditorFingerprintDlg() override;

    static bool databaseusable(const std::string &folder);
    // Runs the search modally. True when the chosen file's simple or extended tag was present;
    // only the record of a present tag is written.
    bool execute(const std::string &file, const std::string &folder,
                 const std::string &settingsfile, RSimpleTags &simple, RAdvancedTags &advanced);

    // The steps of one search (public for the tests).
    bool decodefile(RAFP &fingerprint);
    bool searchdatabase(const RAFP &fingerprint);
    void dosearch();
    const std::string &chosenpath() const { return chosen_; }
    // Entries the comparer holds (the loaded store plus the searched fingerprints).
    int comparercount() const;

    ui::Image *img = nullptr;
    ui::Label *lblinfo = nullptr;
    ui::ListBox *lbdateien = nullptr;

    void FormShow(ui::Component *sender);
    void OnSearchMessage(ui::Component *sender, int msg, std::intptr_t, std::intptr_t);
    void lbdateienDblClick(ui::Component *sender);
    void setinfo(const std::string &text);

private:
    std::string file_, folder_, settingsfile_, chosen_;
    std::unique_ptr<TAFPComp> comp_;
};
