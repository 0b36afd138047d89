// Program-wide globals: the two directories, named constants and the settings values that the
// main window loads at start and writes at close. Read everywhere; written on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Directory of the running executable, without trailing "/".
inline std::string startpfad_read;
// Per-user configuration directory (home + "/." + progname), without trailing "/".
inline std::string startpfad_write;

inline const std::string progname = "Vendrolix";
inline const std::string handbuchdatei = "Vendrolix_Handbuch.pdf";
inline const std::string webseite = "https://vendrolix.example.org/";
inline const std::string spendenlink = "https://vendrolix.example.org/spenden";
inline const std::string langname_main = "Vendrolix";
inline const std::string langname_tageditor = "VendrolixTageditor";
inline const std::string dpworkdatei = "dp_work.tmp";
inline const std::string dpautowahldatei = "dp_autowahl_log.txt";
inline const std::string fehlbestandext = ".Fehlbestand";
inline const std::string bestandext = ".Bestand";
inline const std::string bestandkennung = "#BESTAND";
inline const std::string iniext = ".ini";
inline const std::string inibackupext = ".inibackup";

// Settings file values (section KONFIG), with their defaults.
inline bool debugstart = false;
inline bool DPIscaling = true;
inline bool Barrierefrei = false;
inline bool UnicodeTagsErzeugen = true;
// Replaces characters that are not allowed in file names ("_" or a blank).
inline char ReplaceFileChar = ' ';
inline std::string userid;
inline int64_t UCOUNT = 0;
inline int64_t INSTDATUM = 0;

// Section MANUELLEAUSWAHL.
inline int64_t dpabfragepos = 1;

// Section DECODER (texts hold the decoded values).
inline bool ExtDecoderVerwenden = false;
inline bool ExtDecoderPipeModus = false;
inline std::string ExtDecoderCMD;
inline std::string ExtDecoderPipeoutParam;
inline std::string ExtDecoderTempDir;

// Section ENCODER.
inline std::string ExtEncoderCMD;
inline std::string ExtEncoderParamFrei;
inline std::string ExtEncoderParamIn;
inline std::string ExtEncoderParamOut;
inline std::string ExtEncoderFormats;
inline std::string ExtEncoderHelp;
inline std::string ExtEncoderParamOffset, ExtEncoderAuswahlOffset;
inline std::string ExtEncoderParamLimit, ExtEncoderAuswahlLimit;
inline std::string ExtEncoderParamSamplingrate, ExtEncoderAuswahlSamplingrate;
inline std::string ExtEncoderParamChannels, ExtEncoderAuswahlChannels;
inline std::string ExtEncoderParamBitrate, ExtEncoderAuswahlBitrate;
inline std::string ExtEncoderParamFramerate, ExtEncoderAuswahlFramerate;
inline std::string ExtEncoderParamScale, ExtEncoderAuswahlScale;
