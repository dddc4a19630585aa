// SPDX-License-Identifier: GPL-2.0-or-later
// What several commands' documentation shares: the notes on servers, credentials, the plug-in,
// following a job, signals, --json, folders, discs and labels; the environment variables and
// files they name; and every exit status, of which each command lists those that apply to it.
#ifndef TAVONET_TOOLS_TAVONET_COMMAND_NOTES_H
#define TAVONET_TOOLS_TAVONET_COMMAND_NOTES_H

#include <initializer_list>
#include <string>
#include <vector>

#include "command_doc.h"

namespace tavonet::tool {

// Notes: each one or more paragraphs of --help (and of the manual page's DESCRIPTION).
extern const char kServerNote[];          // what SERVER may be
extern const char kCredentialsNote[];     // --user, the password file, TAVONET_PASSWORD, the prompt
extern const char kOptionalLoginNote[];   // info and job: a login only with --user
extern const char kLibraryNote[];         // where the plug-in is found; that it broadcasts
extern const char kFollowNote[];          // --watch, and the exit statuses of a followed job
extern const char kSignalNote[];          // SIGINT and SIGTERM during a wait on the server
extern const char kUploadSignalNote[];    // ... during an upload, and the progress reports
extern const char kJsonNote[];            // --json and the failure object
extern const char kFolderNote[];          // how a folder becomes an ISO 9660 image
extern const char kSpanNote[];            // --medium, sets of discs, the manifest, volume ids
extern const char kReproducibleNote[];    // --date and SOURCE_DATE_EPOCH
extern const char kLabelNote[];           // label formats and rendering
extern const char kTemplateNote[];        // SVG templates and their fields
extern const char kArtworkSafetyNote[];   // what artwork may do

// Environment variables and files.
extern const cli::DocEntry kSourceDateEntry;  // SOURCE_DATE_EPOCH
extern const cli::DocEntry kPasswordEntry;    // TAVONET_PASSWORD
extern const cli::DocEntry kLibraryEntry;     // TAVONET_LIBRARY
extern const cli::DocEntry kPasswordFile;     // --password-file FILE
extern const cli::DocEntry kPluginFile;       // libTavoNET.so

// Every exit status, in order, and those of the given codes (a command's own list).
std::vector<cli::DocEntry> AllExitStatuses();
std::vector<cli::DocEntry> ExitStatuses(std::initializer_list<int> codes);

// A command's documentation from its parts.
cli::CommandDoc Doc(std::vector<std::string> notes, std::vector<cli::DocEntry> environment,
                    std::vector<cli::DocEntry> files, std::vector<cli::DocEntry> examples,
                    std::vector<cli::DocEntry> exitStatus, std::vector<std::string> seeAlso);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_COMMAND_NOTES_H
