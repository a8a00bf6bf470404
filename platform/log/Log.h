#pragma once

#include <string_view>

// The one log of the system: one line per event on stderr, written with a
// single write so that lines of several processes never interleave. Run by
// hand the lines show on the terminal; under systemd stderr is the journal.
// Callers never pass secrets (passwords, message bodies) to it.
namespace corvane::log {

// "corvane[pid]: <text>"; CR, LF and other control bytes in `text` become
// blanks, so one call is always one line.
void Line(std::string_view text);

// One step on a message's road: "corvane[pid]: trail <key> <step> <detail>".
// `key` names the message (its row or Message-ID), `step` is one word
// (queued, taken, sent, refused, received, distributed, collected,
// delivered, notified), `detail` says to whom, with which reply or size.
void Trail(std::string_view key, std::string_view step, std::string_view detail = {});

}  // namespace corvane::log
