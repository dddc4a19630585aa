// SPDX-License-Identifier: GPL-2.0-or-later
// The arguments and options several commands take, each group added by one function.
#ifndef TAVONET_TOOLS_TAVONET_COMMAND_OPTIONS_H
#define TAVONET_TOOLS_TAVONET_COMMAND_OPTIONS_H

#include <CLI/CLI.hpp>

#include <string>

#include "commands.h"

namespace tavonet::tool {

// --library, --json and --library-output; with takesServer also --wait, --user and
// --password-file.
void AddCommonOptions(CLI::App& command, GlobalOptions& global, bool takesServer);

// --quiet and --json, for image and label: they load no plug-in and take none of its options.
void AddFileMakerOptions(CLI::App& command, GlobalOptions& global);

// The required SERVER argument.
void AddServerArgument(CLI::App& command, std::string& server);

// --watch and how a job is followed (--interval, --time-limit, --settle), for burn and job.
void AddFollowOptions(CLI::App& command, bool& watch, WatchOptions& options);

// How a folder is made into discs (--medium, --volume-id, --follow-links, --date), for burn
// and image.
void AddDiscOptions(CLI::App& command, DiscOptions& disc);

// How artwork becomes the label bitmap (--label-size, --label-ring, --label-page, --field), for
// burn and label; with labelOption (burn's --label) each of them needs that option.
void AddLabelOptions(CLI::App& command, LabelOptions& options, CLI::Option* labelOption);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_COMMAND_OPTIONS_H
