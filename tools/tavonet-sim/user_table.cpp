// SPDX-License-Identifier: MIT
// The simulator's users and their burn-right answers.
#include "user_table.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace tavonet::sim {
namespace {

bool ParseRights(const std::string& text, std::vector<int>& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    std::string part = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (part.empty() || part.size() > 2 || part.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    out.push_back(std::stoi(part));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return !out.empty();
}

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 256) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

bool ParseUserOption(const std::string& text, User& out, std::string& error) {
  std::size_t first = text.find(':');
  if (first == std::string::npos) {
    error = "a user is NAME:PASSWORD[:RIGHTS]";
    return false;
  }
  out = User();
  out.name = text.substr(0, first);
  out.password = text.substr(first + 1);
  std::size_t last = out.password.rfind(':');
  if (last != std::string::npos) {
    std::vector<int> rights;
    if (ParseRights(out.password.substr(last + 1), rights)) {
      out.burnRights = rights;
      out.password.resize(last);
    }
  }
  if (!ValidName(out.name)) {
    error = "a user name must be 1 to 256 printable characters";
    return false;
  }
  return true;
}

bool LoadUsersFile(const std::string& path, std::vector<User>& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the users file " + path;
    return false;
  }
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("users") || !doc["users"].is_array()) {
    error = "the users file must be a JSON object with a \"users\" array";
    return false;
  }
  out.clear();
  for (const nlohmann::json& entry : doc["users"]) {
    User user;
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        !entry.contains("password") || !entry["password"].is_string()) {
      error = "each user needs a string \"name\" and \"password\"";
      return false;
    }
    user.name = entry["name"].get<std::string>();
    user.password = entry["password"].get<std::string>();
    if (!ValidName(user.name)) {
      error = "a user name must be 1 to 256 printable characters";
      return false;
    }
    if (entry.contains("burn_rights")) {
      const nlohmann::json& rights = entry["burn_rights"];
      user.burnRights.clear();
      if (rights.is_number_integer()) {
        user.burnRights.push_back(rights.get<int>());
      } else if (rights.is_array()) {
        for (const nlohmann::json& r : rights) {
          if (!r.is_number_integer()) break;
          user.burnRights.push_back(r.get<int>());
        }
        if (user.burnRights.size() != rights.size()) user.burnRights.clear();
      }
      bool inRange = !user.burnRights.empty();
      for (int r : user.burnRights) inRange = inRange && r >= 0 && r <= 99;
      if (!inRange) {
        error = "\"burn_rights\" must be a number or a list of numbers from 0 to 99";
        return false;
      }
    }
    out.push_back(user);
  }
  return true;
}

void UserTable::Add(const User& user) {
  std::lock_guard<std::mutex> guard(lock_);
  users_[user.name] = Entry{user, 0, false};
}

std::optional<std::string> UserTable::PasswordOf(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = users_.find(name);
  if (it == users_.end()) return std::nullopt;
  return it->second.user.password;
}

int UserTable::NextBurnRight(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = users_.find(name);
  if (it == users_.end()) return kBurnRightBadLogin;
  Entry& entry = it->second;
  const std::vector<int>& rights = entry.user.burnRights;
  int right = rights[std::min(entry.answered, rights.size() - 1)];
  if (entry.answered < rights.size()) ++entry.answered;
  entry.granted = right == 0;
  return right;
}

int UserTable::AnswerBusy(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = users_.find(name);
  if (it != users_.end()) it->second.granted = false;
  return kBurnRightBusy;
}

bool UserTable::Granted(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = users_.find(name);
  return it != users_.end() && it->second.granted;
}

std::size_t UserTable::Size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return users_.size();
}

}  // namespace tavonet::sim
