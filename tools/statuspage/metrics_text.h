// SPDX-License-Identifier: MIT
// /metrics: the watcher's status document in the Prometheus text exposition format (version
// 0.0.4): HELP and TYPE before each family, label values escaped, histograms with cumulative
// _bucket{le=...} lines ending in le="+Inf", then _sum and _count.
//
//   tavonet_watch_images_taken_total                       counter
//   tavonet_watch_images_finished_total{server,outcome}    counter (done, failed, uncertain)
//   tavonet_watch_uploaded_bytes_total{server}             counter
//   tavonet_watch_upload_seconds{server}                   histogram
//   tavonet_watch_queue_length                             gauge
//   tavonet_watch_images_in_flight                         gauge
//   tavonet_watch_unfinished_jobs{server}                  gauge
//   tavonet_watch_server_up{server}                        gauge (1 up or draining, 0 down)
//   tavonet_watch_server_free_disk_bytes{server}           gauge (servers that reported it)
//   tavonet_watch_server_info{server,name,address}         gauge, always 1
#ifndef TAVONET_TOOLS_STATUSPAGE_METRICS_TEXT_H
#define TAVONET_TOOLS_STATUSPAGE_METRICS_TEXT_H

#include <nlohmann/json.hpp>

#include <string>

namespace tavonet::statuspage {

// The Content-Type of the text RenderMetrics makes.
inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The exposition of document. Fields that are missing or of the wrong type give no sample (a
// histogram whose bounds and counts do not fit together gives none at all); never throws on
// the document's content.
std::string RenderMetrics(const nlohmann::json& document);

// A label value as the format writes it between quotes: \ " and newline escaped, bytes that are
// not UTF-8 replaced by U+FFFD.
std::string EscapeLabelValue(const std::string& value);

// A sample value: integers without a fraction, others in the shortest form that reads back the
// same, "+Inf", "-Inf", "NaN".
std::string FormatSampleValue(double value);

}  // namespace tavonet::statuspage

#endif  // TAVONET_TOOLS_STATUSPAGE_METRICS_TEXT_H
