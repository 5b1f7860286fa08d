#pragma once
// The cloud database: references to paths in one service's tree of JSON values, read and written
// with the signed-in user's token. Built on a Connection and an Auth that must outlive it.

#include <string_view>

#include "platform/cloud/database_reference.h"

namespace platform::cloud {

class Auth;
class Connection;

class Database {
 public:
  Database(Connection& connection, Auth& auth);

  // `path` as in DatabaseReference::child, from the root: reference("users").child(uid).
  DatabaseReference reference(std::string_view path = {}) const;

 private:
  DatabaseReference root_;
};

}  // namespace platform::cloud
