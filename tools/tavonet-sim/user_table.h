// SPDX-License-Identifier: MIT
// The simulator's users: names, passwords and the burn rights each login is answered with.
#ifndef TAVONET_SIM_USER_TABLE_H
#define TAVONET_SIM_USER_TABLE_H

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavonet::sim {

// Burn right answered for a wrong password or an unknown user (never told apart).
constexpr int kBurnRightBadLogin = 2;
// Burn right of a server too busy to take the login now.
constexpr int kBurnRightBusy = 5;

struct User {
  std::string name;
  std::string password;
  // Answers to successive logins with the right hash; the last one repeats ("5,0": busy once,
  // then granted).
  std::vector<int> burnRights{0};
};

// Parses "NAME:PASSWORD" or "NAME:PASSWORD:RIGHTS" (RIGHTS a comma list such as "5,0"). False
// with `error` set when the name is empty or a burn right is not a number from 0 to 99.
bool ParseUserOption(const std::string& text, User& out, std::string& error);

// Reads users from a JSON file: {"users": [{"name": "alice", "password": "pw",
// "burn_rights": [5, 0]}]}, "burn_rights" optional (default [0]). False with `error` set.
bool LoadUsersFile(const std::string& path, std::vector<User>& out, std::string& error);

// The user table, safe from any thread.
class UserTable {
 public:
  // Adds or replaces a user.
  void Add(const User& user);
  std::optional<std::string> PasswordOf(const std::string& name) const;
  // The burn right for this login of a user whose hash matched; advances the user's sequence
  // and records whether this answer granted burning.
  int NextBurnRight(const std::string& name);
  // Records a login of the user answered with burn right 5 (server busy), which grants no
  // burning, without advancing the user's sequence; returns 5.
  int AnswerBusy(const std::string& name);
  // True when the user's last login was answered with burn right 0.
  bool Granted(const std::string& name) const;
  std::size_t Size() const;

 private:
  struct Entry {
    User user;
    std::size_t answered = 0;
    bool granted = false;
  };
  mutable std::mutex lock_;
  std::map<std::string, Entry> users_;
};

}  // namespace tavonet::sim

#endif  // TAVONET_SIM_USER_TABLE_H
