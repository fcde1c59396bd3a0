#!/usr/bin/env python3
"""A stand-in of a game server's web admin, for the tests of src/server.

It serves the two pages the program reads, as the game writes them: the player list
(current_players, with its kick and ban boxes) and the IP policy list
(defaults_ippolicy, with its Update/Delete forms and the "New" form), behind Basic
authentication, one request per connection, with "Connection: Close" and no
Content-Length. It keeps the players and the IPPolicies array, acts on the forms as the
game does and "saves" after every change to a JSON file the test reads, together with
every request it was sent.

    webadmin_standin.py CONFIG.json

CONFIG holds:
  version      the engine build in the Server header (null: no Server header)
  charset      "utf-8" (469c on), "iso-8859-1" (469b and before) or "" (none declared)
  user, password
  players      [{number, name, team, ping, score, address, bot, spectator}]
  policies     the IPPolicies entries from 0 ("" for an empty one); the array is padded
               to the size of the version (255 from 469, 256 from 451, 50 before)
  faults       [{page, from, to?, kind}]: from the from-th request (1-based) to page
               on (up to the to-th), answer with kind: "cut" (the reply ends halfway), "silent" (never
               answer), "layout" (another page layout), "unknown" (the game's reply to
               a page it does not have), "redirect" (a redirect to another page)
  events       [{page, after, action, number, name?, address?}]: once the after-th
               request to page is answered, player number leaves ("leave") or his
               number goes to someone else ("reuse", with name and address)
  state        the file it saves to
  lifetime     seconds after which it stops by itself (default 60)

It listens on 127.0.0.1 on a free port and prints the port on its first line.
"""

import base64
import json
import os
import socket
import socketserver
import sys
import threading
import time

UNKNOWN_PAGE = b"ERROR: Page not found or enabled.\r\n"


def list_size(version):
    if version is not None and version >= 469:
        return 255
    if version is not None and version >= 451:
        return 256
    return 50


def unreal_int(text):
    """int() of a string as the game's script does it: leading digits, else 0."""
    text = text.strip()
    sign = 1
    if text[:1] == "-":
        sign, text = -1, text[1:]
    digits = ""
    for c in text:
        if not c.isdigit():
            break
        digits += c
    return sign * int(digits) if digits else 0


def decode_form(data, into):
    """The game's form decoder: "&" and "?" separate, "+" is a space, %XX a byte."""
    token = [b"", b""]
    t = 0
    i = 0
    while i < len(data):
        ch = data[i:i + 1]
        if ch == b"+":
            token[t] += b" "
        elif ch in (b"&", b"?"):
            if token[0]:
                into.append((token[0].decode("latin-1"), token[1].decode("latin-1")))
            token = [b"", b""]
            t = 0
        elif ch == b"=":
            if t == 0:
                t = 1
            else:
                token[t] += b"="
        elif ch == b"%":
            token[t] += bytes([int(data[i + 1:i + 3] or b"0", 16)])
            i += 2
        else:
            token[t] += ch
        i += 1
    if token[0]:
        into.append((token[0].decode("latin-1"), token[1].decode("latin-1")))


def get_variable(variables, name, default=""):
    for key, value in variables:
        if key == name:
            return value
    return default


def check_ip_policy(policies, address):
    """True when the list lets the address in (the game's CheckIPPolicy)."""
    address = address.split(":")[0]
    accept = True
    for entry in policies:
        if entry == "":
            break
        if "," not in entry:
            continue
        policy, mask = entry.split(",", 1)
        if policy.upper() == "ACCEPT":
            verdict = True
        elif policy.upper() == "DENY":
            verdict = False
        else:
            continue
        star = mask.find("*")
        if star >= 0:
            if address.startswith(mask[:star]):
                accept = verdict
        elif mask == address:
            accept = verdict
    return accept


class State:
    def __init__(self, config):
        self.lock = threading.Lock()
        self.config = config
        self.version = config.get("version")
        self.charset = config.get("charset", "utf-8")
        self.players = [dict(p) for p in config.get("players", [])]
        size = list_size(self.version)
        self.policies = (list(config.get("policies", [])) + [""] * size)[:size]
        self.requests = []
        self.counts = {}
        self.saves = 0
        self.save()

    def save(self):
        path = self.config["state"]
        with open(path + ".tmp", "w", encoding="utf-8") as out:
            json.dump({"players": self.players, "policies": self.policies,
                       "requests": self.requests, "saves": self.saves}, out)
        os.replace(path + ".tmp", path)

    def encode(self, text):
        if self.charset == "utf-8":
            return text.encode("utf-8")
        return text.encode("cp1252")

    # The pages, as the game's templates and script write them.

    def head(self, title):
        meta = ""
        if self.charset:
            meta = ('<meta http-equiv="Content-Type" content="text/html; charset=%s">\n'
                    % self.charset)
        return "<html>\n<head>\n<title>%s&nbsp;</title>\n%s</head>\n\n" \
               '<body bgcolor="Black" text="Silver" link="33cc66" vlink="33cc66">\n\n' \
               % (title, meta)

    def players_page(self, layout):
        if layout:
            rows = "".join("<tr><th>%s</th><th>%s</th></tr>" % (p["name"], p.get("address", ""))
                           for p in self.players)
            return self.head("Players") + "<table>%s</table>\n</body></html>\n" % rows
        rows = ""
        for p in self.players:
            if p.get("bot"):
                row = '<tr><td width="1%" colspan=2>&nbsp;</td>'
                suffix = "&nbsp;(Bot)"
                address = ""
            else:
                n = p["number"]
                row = ('<tr><td width="1%%"><div align="center"><input type="checkbox" '
                       'name="KickPlayer%d" value="kick"></div></td><td width="1%%"><div '
                       'align="center"><input type="checkbox" name="BanPlayer%d" '
                       'value="ban"></div></td>' % (n, n))
                suffix = "&nbsp;(Spectator)" if p.get("spectator") else ""
                address = p.get("address", "")
            row += ('<td><div align="left">%s%s</div></td><td width="1%%"><div '
                    'align="center">%s&nbsp;</div></td><td width="1%%"><div '
                    'align="center">%d</div></td><td width="1%%"><div align="center">%d</div>'
                    '</td><td width="1%%"><div align="center">%s</div></td></tr>'
                    % (p["name"], suffix, p.get("team", ""), p.get("ping", 0),
                       p.get("score", 0), address))
            rows += row
        if not self.players:
            rows = '<tr align="center"><td colspan="5">** No Players Connected **</td></tr>'
        return (self.head("Player List") +
                '<form method="post" action="current_players">\n'
                '  <input type="hidden" name="Sort" value="Name">\n'
                '  <table width="400" border="0">\n    <tr>\n      <td width="1%">Kick</td>\n'
                '      <td width="1%">BanIP</td>\n'
                '      <td><a href="current_players?Sort=Name" target="_self">Name:</a></td>\n'
                '      <td width="1%"><a href="current_players?Sort=Team">Team:</a></td>\n'
                '      <td width="1%"><a href="current_players?Sort=Ping">Ping:</a></td>\n'
                '      <td width="1%"><a href="current_players?Sort=Score">Score:</a></td>\n'
                '      <td width="1%">IP:</td>\n    </tr>\n' + rows + '\n  </table>\n'
                '  <input type="submit" name="Kick" value="Kick / Ban">\n</form>\n'
                '</body>\n</html>\n')

    def policy_page(self, layout):
        shown = []
        for entry in self.policies:
            if entry == "":
                break
            shown.append(entry)
        if layout:
            return self.head("IP Policies") + "<ul>%s</ul>\n</body></html>\n" % "".join(
                "<li>%s</li>" % e for e in shown)
        page = (self.head("IP Bans/Accepts") + '<table width="300" border="0">\n<tr>\n'
                '  <th nowrap>Accept/Deny</th><th nowrap>IP Address Mask</th><th></th>\n'
                '</tr>\n')
        for i, entry in enumerate(shown):
            j = entry.find(",")
            deny = (entry[:j] if j >= 0 else "").upper() == "DENY"
            mask = entry[j + 1:] if j >= 0 else entry
            page += ('<tr>\n  <form method="post" action="defaults_ippolicy?PolicyNo=%d">\n'
                     '  <td>\n\t<input type="radio" name="AcceptDeny" value="ACCEPT" %s>Accept'
                     '<br>\n\t<input type="radio" name="AcceptDeny" value="DENY" %s>Deny\n'
                     '  </td>\n  <td>\n\t<input type="text" name="IPMask" size="11" '
                     'value="%s">\n  </td>\n  <td>\n\t<input type="Submit" name="Update" '
                     'Value="Update"><br />\n\t<input type="Submit" name="Delete" '
                     'Value="Delete" onclick="return confirm(\'Delete \\\'%s\\\'?\');">\n'
                     '  </td>\n  </form>\n</tr>\n'
                     % (i, "" if deny else "checked", "checked" if deny else "", mask, mask))
        page += ('<tr>\n  <form method="post" action="defaults_ippolicy">\n  <td>\n'
                 '    <input type="radio" name="AcceptDeny" value="ACCEPT" checked>Accept<br>\n'
                 '    <input type="radio" name="AcceptDeny" value="DENY">Deny\n  </td>\n'
                 '  <td>\n    <input type="text" name="IPMask" size="15">\n  </td>\n  <td>\n'
                 '    <input type="Submit" name="Update" value="New">\n  </td>\n  </form>\n'
                 '</table>\n</body>\n</html>\n')
        return page

    # The actions, as the game's script does them.

    def act_players(self, variables):
        kept = []
        for p in self.players:
            if p.get("bot"):
                kept.append(p)
                continue
            n = p["number"]
            if get_variable(variables, "BanPlayer%d" % n) != "":
                address = p.get("address", "")
                if check_ip_policy(self.policies, address):
                    for j, entry in enumerate(self.policies):
                        if entry == "":
                            self.policies[j] = "DENY," + address
                            break
                    self.saves += 1
                continue
            if get_variable(variables, "KickPlayer%d" % n) != "":
                continue
            kept.append(p)
        self.players = kept

    def act_policies(self, variables):
        size = len(self.policies)
        if get_variable(variables, "Update") != "":
            i = unreal_int(get_variable(variables, "PolicyNo", "-1"))
            if i == -1:
                i = 0
                while i < size and self.policies[i] != "":
                    i += 1
            if 0 <= i < size:
                self.policies[i] = (get_variable(variables, "AcceptDeny") + "," +
                                    get_variable(variables, "IPMask"))
            self.saves += 1
        if get_variable(variables, "Delete") != "":
            i = unreal_int(get_variable(variables, "PolicyNo", "-1"))
            if i > 0:
                while i < size - 1 and self.policies[i] != "":
                    self.policies[i] = self.policies[i + 1]
                    i += 1
                if i == size - 1:
                    self.policies[i] = ""
                self.saves += 1

    def apply_events(self, page, count):
        for event in self.config.get("events", []):
            if event["page"] != page or event["after"] != count:
                continue
            if event["action"] == "leave":
                self.players = [p for p in self.players if p.get("number") != event["number"]]
            elif event["action"] == "reuse":
                for p in self.players:
                    if p.get("number") == event["number"]:
                        p["name"] = event["name"]
                        p["address"] = event["address"]


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        self.request.settimeout(10)
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return None
            data += chunk
            if len(data) > 1 << 20:
                return None
        head, body = data.split(b"\r\n\r\n", 1)
        lines = head.split(b"\r\n")
        headers = []
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            headers.append((name.decode("latin-1"), value.decode("latin-1")))
        length = 0
        for name, value in headers:
            if name.lower() == "content-length":
                length = int(value.strip())
        while len(body) < length:
            chunk = self.request.recv(65536)
            if not chunk:
                break
            body += chunk
        return lines[0].decode("latin-1"), headers, body

    def send(self, status, extra_headers, body, cut=False):
        state = self.server.state
        head = "HTTP/1.1 %s\r\n" % status
        for header in extra_headers:
            head += header + "\r\n"
        if state.version is not None:
            head += "Server: UnrealEngine UWeb Web Server Build %d\r\n" % state.version
        head += "Content-Type: text/html\r\nConnection: Close\r\n\r\n"
        data = head.encode("latin-1") + body
        if cut:
            data = head.encode("latin-1") + body[:len(body) // 2]
        self.request.sendall(data)

    def handle(self):
        state = self.server.state
        request = self.read_request()
        if request is None:
            return
        line, headers, body = request
        method, _, rest = line.partition(" ")
        target = rest.rsplit(" ", 1)[0]
        path, _, query = target.partition("?")

        user = password = None
        content_type = None
        for name, value in headers:
            if name.lower() == "authorization" and value.strip().lower().startswith("basic "):
                decoded = base64.b64decode(value.strip()[6:]).decode("latin-1")
                if ":" in decoded:
                    user, password = decoded.split(":", 1)
            if name.lower() == "content-type":
                content_type = value.strip()

        with state.lock:
            record = {"method": method, "path": path, "query": query,
                      "content_type": content_type,
                      "body": body.decode("latin-1"),
                      "authorized": False}
            state.requests.append(record)
            if not path.startswith("/ServerAdmin"):
                state.save()
                self.send("404 Object Not Found", [], b"<TITLE>404 File Not Found</TITLE>")
                return
            if path == "/ServerAdmin":
                state.save()
                self.send("302 Document Moved", ["Location: /ServerAdmin/"],
                          b"<head><title>Document Moved</title></head>\r\n")
                return
            if (user is None or user.upper() != state.config["user"].upper() or
                    password.upper() != state.config["password"].upper()):
                state.save()
                self.send("401 Unauthorized",
                          ['WWW-authenticate: basic realm="UT Remote Admin Server"'],
                          b"<TITLE>401 Unauthorized</TITLE><H1>401 Unauthorized</H1>\r\n")
                return
            record["authorized"] = True
            if method == "POST" and (content_type or "").lower() != "application/x-www-form-urlencoded":
                state.save()
                self.send("400 Bad Request", [], b"<TITLE>400 Bad Request</TITLE>\r\n")
                return

            page = path[len("/ServerAdmin/"):]
            count = state.counts.get(page, 0) + 1
            state.counts[page] = count
            fault = None
            for f in state.config.get("faults", []):
                if f["page"] == page and f["from"] <= count <= f.get("to", count):
                    fault = f["kind"]
            variables = []
            decode_form(query.encode("latin-1"), variables)
            if method == "POST":
                decode_form(body, variables)

            if fault == "redirect":
                state.save()
                self.send("302 Document Moved", ["Location: /elsewhere/"],
                          b"<head><title>Document Moved</title></head>\r\n")
                return
            if fault == "silent":
                state.save()
                reply = None
            elif fault == "unknown" or page not in ("current_players", "defaults_ippolicy"):
                reply = UNKNOWN_PAGE
            elif page == "current_players":
                state.act_players(variables)
                reply = state.encode(state.players_page(fault == "layout"))
            else:
                state.act_policies(variables)
                reply = state.encode(state.policy_page(fault == "layout"))
            if reply is not None:
                state.save()
                self.send("200 OK", [], reply, cut=(fault == "cut"))
                state.apply_events(page, count)
                state.save()
        if reply is None:
            # Never answers: holds the connection until the client gives up.
            try:
                while self.request.recv(4096):
                    pass
            except OSError:
                pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        config = json.load(source)
    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(config)
    lifetime = config.get("lifetime", 60)

    def stop_later():
        time.sleep(lifetime)
        os._exit(0)

    threading.Thread(target=stop_later, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
