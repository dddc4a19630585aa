// SPDX-License-Identifier: MIT
// The job id a reply's "tn_ext_job_id" field names, as the HTTP tests read it: the HTTP rung
// hands the field up as text, and these tests only need to see it arrive.
#ifndef TAVONET_TESTS_HTTP_JOB_ID_FIELD_H
#define TAVONET_TESTS_HTTP_JOB_ID_FIELD_H

#include <algorithm>
#include <cstdint>
#include <string>

#include "http/header_fields.h"

namespace tavonet::http {

// -1 without the field, else its decimal prefix clamped to the int range.
inline int JobIdField(const HeaderFields& fields) {
  const std::string_view* value = fields.Find("tn_ext_job_id");
  if (value == nullptr) return -1;
  return static_cast<int>(
      std::clamp<int64_t>(HeaderFields::DecimalPrefix(*value), INT32_MIN, INT32_MAX));
}

}  // namespace tavonet::http

#endif  // TAVONET_TESTS_HTTP_JOB_ID_FIELD_H
