#!/bin/sh
# SPDX-License-Identifier: MIT
# The login resource of a burn server, as a CGI script of a general-purpose server: burn right 0
# when pass is the MD5 of USER:TavoNETUser@HOST:PASSWORD (HOST the Host field's name, PASSWORD
# from login.users two folders above the script), else 2 (a bad login). The status code of this
# reply is not read by the client, only the header.
field() { printf '%s\n' "$QUERY_STRING" | tr '&' '\n' | sed -n "s/^$1=//p" | head -n 1; }
users="$(dirname "$SCRIPT_FILENAME")/../../login.users"
user=$(field user)
pass=$(field pass)
password=$(awk -F: -v u="$user" '$1 == u { print substr($0, length(u) + 2) }' "$users")
want=$(printf '%s' "$user:TavoNETUser@${HTTP_HOST%:*}:$password" | md5sum | cut -d' ' -f1)
right=2
[ -n "$password" ] && [ "$pass" = "$want" ] && right=0
printf 'Content-Type: text/html\r\ntn_ext_burn_right: %s\r\n\r\n' "$right"
