// The settings dialog: the external audio decoder of the fingerprint functions and the external
// encoder of the format conversion, a preset that fills both for ffmpeg, and a test of the
// decoder on a media file the user picks (through a temporary file or through standard output).
//
// The dialog edits the program-wide settings values (app/vendrolix_glob_unit.h); they reach the
// settings file when the main window closes.
#pragma once

#include <string>
#include <vector>

#include "platform/resstring.h"
#include "platform/ui/dialogs.h"
#include "windowkit/formhook_unit.h"

namespace ui {
class Label;
class Edit;
class Button;
class BitBtn;
class RadioButton;
class GroupBox;
class Panel;
class PageControl;
class OpenDialog;
}  // namespace ui

VX_RESOURCESTRING(rstestexternaldecoder, "konfig_unit.rstestexternaldecoder",
                  "Bitte wählen Sie eine Mediendatei eines beliebigen Formates um den Decoder zu "
                  "testen");
VX_RESOURCESTRING(rsdecodertempdirhint, "konfig_unit.rsdecodertempdirhint",
                  "Tuning Tipp: Legen Sie diesen Pfad auf ein möglichst schnelles lokales Laufwerk "
                  "damit die Verarbeitung nicht durch langsame Festplattenzugriffe für temporäre "
                  "Decoderdaten ausgebremst wird. Derzeit konfiguriert ist %s");
VX_RESOURCESTRING(rsnoextdecoder, "konfig_unit.rsnoextdecoder",
                  "Kein externer Decoder konfiguriert");
VX_RESOURCESTRING(rsdecodertestok, "konfig_unit.rsdecodertestok",
                  "Der Deocoder wurde erfolgreich getestet. (Ausgabedaten sind PCM)");
VX_RESOURCESTRING(rsdecodererrorformat, "konfig_unit.rsdecodererrorformat",
                  "Der Deocoder erzeugt kein PCM, Formattag ist kein WAVE_FORMAT_PCM(0x0001)");
VX_RESOURCESTRING(rsdecodererrorfile, "konfig_unit.rsdecodererrorfile",
                  "Die Deocoder Ausgabedatei konnte nicht gelesen werden");
VX_RESOURCESTRING(rsdecodererrorgeneral, "konfig_unit.rsdecodererrorgeneral", "Decode Fehler");
VX_RESOURCESTRING(rsdecodererrorexception, "konfig_unit.rsdecodererrorexception",
                  "Fehler beim Ausführen des Befehls: ");
VX_RESOURCESTRING(rsdirnotexists, "konfig_unit.rsdirnotexists",
                  "Das Angegebene Verzeichnis %s existiert nicht!");
VX_RESOURCESTRING(rserrordeletingtempfile, "konfig_unit.rserrordeletingtempfile",
                  "Fehler beim Löschen der temporären Datei");
VX_RESOURCESTRING(rsextdecoder, "konfig_unit.rsextdecoder",
                  "Aufruf für Decoder/Encoder wurde eingefügt. Nach der Installation des externen "
                  "Decoders sollten Sie die Konfiguration über das \"Testen\" Button überprüfen.");
VX_RESOURCESTRING(rsvoreinstellung_linux, "konfig_unit.rsvoreinstellung_linux",
                  "Vendrolix Voreinstellungen für FFmapeg anwenden");

// The page about installing the decoder program, shown and opened by the link label.
inline const std::string decoderinfoseite = "https://vendrolix.example.org/decoder";

// Name of the decoder test's output file in the decoder's temporary folder.
inline const std::string decodertestdatei = "TestOut.Wav";
// Time limit of a decoder run in the test, in milliseconds.
inline constexpr int decodertesttimeout = 60000;

// One box the decoder test asks for.
struct TKonfigMessage {
    ui::MsgDlgType type;
    std::string text;
};

// The decoder test's output path: the folder (the system temporary folder when empty) with a
// trailing "/", then decodertestdatei.
std::string DecoderTestOutputPath(const std::string &tempdir);

// The decoder test without a window. cmd is the configured command line; "%i" becomes the
// media file and "%o" the output (the pipe parameter, or the test file in the temporary
// folder), each inside one argument. Returns the boxes to show, in order. Exceptions are the
// caller's (the dialog shows them as a failed command).
std::vector<TKonfigMessage> DecoderPipeTest(const std::string &cmd, const std::string &pipeparam,
                                            const std::string &mediafile);
std::vector<TKonfigMessage> DecoderFileTest(const std::string &cmd, const std::string &tempdir,
                                            const std::string &mediafile);

class TfrmKonfig : public TFormHook {
public:
    explicit TfrmKonfig(ui::Component *owner);
    ~TfrmKonfig() override;

    // Fills the dialog from the settings values, shows it modally and stores the values when
    // it ends with OK. True when OK was pressed.
    bool execute();

    void btnOkClick(ui::Component *sender);
    void btnAbbrechenClick(ui::Component *sender);
    void btnTestenClick(ui::Component *sender);
    void btnVerzClick(ui::Component *sender);
    void LabelUrlClick(ui::Component *sender);
    void btnVoreinstellung1Click(ui::Component *sender);
    void btnVoreinstellung2Click(ui::Component *sender);

    ui::Panel *pnlInfo = nullptr, *pnlffmpeg = nullptr;
    ui::Button *btnVoreinstellung1 = nullptr, *btnVoreinstellung2 = nullptr;
    ui::Label *lblffmpegUrl = nullptr, *lblDefaultDecoder = nullptr;
    ui::PageControl *PageControlKonfiguration = nullptr, *PageControlCC = nullptr;

    ui::RadioButton *rgDefaultDecoder = nullptr, *rgExtDecoder = nullptr;
    ui::RadioButton *rgExtDecoderPipeMode = nullptr, *rgExtDecoderFileMode = nullptr;
    ui::GroupBox *gbExtDecoder = nullptr;
    ui::Edit *edtExtDecoderCmd = nullptr, *edtExtDecoderPipeParam = nullptr,
             *edtextDecoderTempDir = nullptr;
    ui::Button *btnTesten = nullptr, *btnVerz = nullptr;

    ui::Edit *edtCrosscodingCmd = nullptr, *EdtCrosscodingFrei = nullptr,
             *EdtCrosscodingInput = nullptr, *edtCrosscodingOutput = nullptr,
             *edtCrosscodingOutputFormats = nullptr, *EdtCrosscodingEncoderHelp = nullptr;
    ui::Edit *EdtCrosscodingOffset = nullptr, *EdtCrosscodingOffsetParams = nullptr;
    ui::Edit *EdtCrosscodingLimit = nullptr, *EdtCrosscodingLimitParams = nullptr;
    ui::Edit *EdtCrosscodingSamplingrate = nullptr, *EdtCrosscodingSamplingrateParams = nullptr;
    ui::Edit *EdtCrosscodingChannels = nullptr, *EdtCrosscodingChannelsParam = nullptr;
    ui::Edit *EdtCrosscodingBitrate = nullptr, *EdtCrosscodingBitrateParams = nullptr;
    ui::Edit *EdtCrosscodingFrameRate = nullptr, *EdtCrosscodingFrameRateParams = nullptr;
    ui::Edit *EdtCrosscodingScale = nullptr, *EdtCrosscodingScaleParams = nullptr;

    ui::BitBtn *btnOk = nullptr, *btnAbbrechen = nullptr;
    ui::OpenDialog *OpenDialog = nullptr;

private:
    // Each text setting with the edit that shows it.
    struct TextField {
        std::string *value;
        ui::Edit *edit;
    };
    std::vector<TextField> textfields() const;
    // Fills the decoder and encoder edits from a preset whose program lies in dir.
    void applypreset(const std::string &dir);
};

// The one settings dialog (created at start, lives until the program ends).
inline TfrmKonfig *frmKonfig = nullptr;
