#!/usr/bin/env python3
"""Bank test server: the authentication, upload and download services over HTTPS on loopback.

A test peer and the demo's local bank; never shipped as product. See README.md beside this file
for the command line, the settings, the faults and the control interface.
"""

import argparse
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

UPLOAD_CHUNK_SIZE = 32768

DEFAULTS = {
    "auth_answer": "OK:0",
    "init_answer": "",            # empty: upload_session_id, next_sequence_number, RESULT=OK
    "next_sequence_number": "0",
    "resume_answer": "",          # empty: next_sequence_number and RESULT=OK
    "chunk_answer": "RESULT=OK",
    "complete_answer": "RESULT=OK",
    "abort_answer": "RESULT=OK",
    "download_file": "",
    "download_chunk_size": "32768",
    "download_response": "OK",
    "download_complete_response": "OK",
    "announce_size": "",          # empty: the real size of download_file
    "announce_total": "",         # empty: computed from the size and the chunk size
    "omit_total_chunks": "0",
    "close_connections": "0",
    "delay_ms": "1500",
    "faults": "",
}

# Services a fault may name.
SERVICES = ("auth", "init", "chunk", "complete", "abort", "dchunk", "dcomplete")
KINDS = ("nok", "close", "slow", "empty", "wrong-length", "missing-length", "missing-total", "exception")


def unescape_setting(text):
    """Values given on the command line or in a config file may carry \\n, \\t and \\\\."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out.append({"n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(n, "\\" + n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def escape_field(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


class Fault:
    """service:kind[:index[:times]]; index "*" is any request of the service, times "inf" never ends."""

    def __init__(self, text):
        parts = text.split(":")
        if len(parts) < 2 or parts[0] not in SERVICES or parts[1] not in KINDS:
            raise ValueError("bad fault " + text)
        self.service, self.kind = parts[0], parts[1]
        self.index = None if len(parts) < 3 or parts[2] in ("", "*") else int(parts[2])
        times = parts[3] if len(parts) > 3 else "1"
        self.remaining = None if times == "inf" else int(times)
        self.text = text

    def take(self, service, index):
        if service != self.service or (self.index is not None and index != self.index):
            return False
        if self.remaining is not None:
            if self.remaining <= 0:
                return False
            self.remaining -= 1
        return True


class Bank:
    def __init__(self, storage):
        self.storage = storage
        self.lock = threading.Lock()
        self.records_path = os.path.join(storage, "requests.log")
        os.makedirs(os.path.join(storage, "uploads"), exist_ok=True)
        self.reset()

    def reset(self):
        with self.lock:
            self.settings = dict(DEFAULTS)
            self.faults = []
            self.request_count = 0
            self.session_count = 0
            self.connection_count = 0
            open(self.records_path, "w").close()

    def configure(self, pairs):
        with self.lock:
            for key, value in pairs:
                if key == "reset":
                    continue
                if key not in self.settings:
                    raise ValueError("unknown setting " + key)
                self.settings[key] = value
                if key == "faults":
                    self.faults = [Fault(s) for s in value.split(",") if s]

    def setting(self, key):
        with self.lock:
            return self.settings[key]

    def fault(self, service, index=None):
        with self.lock:
            for f in self.faults:
                if f.take(service, index):
                    return f
        return None

    def next_connection(self):
        with self.lock:
            self.connection_count += 1
            return self.connection_count

    def new_session_id(self):
        with self.lock:
            self.session_count += 1
            return "S%04d" % self.session_count

    def record(self, fields):
        with self.lock:
            self.request_count += 1
            line = "n=%d" % self.request_count
            for key, value in fields.items():
                line += "\t%s=%s" % (key, escape_field(str(value)))
            with open(self.records_path, "a") as f:
                f.write(line + "\n")


def parse_multipart(body, content_type):
    """The parts of a multipart/form-data body: list of (name, filename or None, data)."""
    boundary = None
    for piece in content_type.split(";"):
        piece = piece.strip()
        if piece.lower().startswith("boundary="):
            boundary = piece[9:].strip('"')
    if not boundary:
        return []
    delimiter = b"--" + boundary.encode("latin-1")
    parts = []
    for chunk in body.split(delimiter)[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, _, data = chunk.partition(b"\r\n\r\n")
        if data.endswith(b"\r\n"):
            data = data[:-2]
        name, filename = None, None
        for line in head.decode("latin-1").split("\r\n"):
            if line.lower().startswith("content-disposition:"):
                for item in line.split(";")[1:]:
                    key, _, value = item.strip().partition("=")
                    value = value.strip('"')
                    if key == "name":
                        name = value
                    elif key == "filename":
                        filename = value
        parts.append((name, filename, data))
    return parts


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    server_version = "BankTestServer/1.0"

    def log_message(self, fmt, *args):
        pass

    @property
    def bank(self):
        return self.server.bank

    # ---- plumbing ----------------------------------------------------------------------------

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def answer(self, body, status=200, headers=None, content_type="text/plain"):
        if isinstance(body, str):
            body = body.encode("latin-1", "replace")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for key, value in (headers or []):
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        if self.bank.setting("close_connections") == "1":
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def drop(self):
        """Closes the connection without any answer."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def apply_fault(self, fault, fields):
        """Slow faults delay and go on; the others are handled by the caller. True: answered."""
        if fault is None:
            return False
        fields["fault"] = fault.text
        if fault.kind == "slow":
            time.sleep(int(self.bank.setting("delay_ms")) / 1000.0)
            return False
        if fault.kind == "close":
            self.bank.record(fields)
            self.drop()
            return True
        if fault.kind == "empty":
            self.bank.record(fields)
            self.answer("")
            return True
        return False

    def common_fields(self, service, event):
        return {
            "conn": self.connection_id,
            "path": self.path,
            "service": service,
            "event": event,
            "agent": self.headers.get("User-Agent", ""),
            "cookie": self.headers.get("Cookie", ""),
            "expect": self.headers.get("Expect", ""),
        }

    def setup(self):
        super().setup()
        self.connection_id = self.bank.next_connection()

    # ---- dispatch ----------------------------------------------------------------------------

    def do_GET(self):
        if self.path.startswith("/control/"):
            return self.control(b"")
        self.answer("not found", status=404)

    def do_POST(self):
        body = self.read_body()
        if self.path.startswith("/control/"):
            return self.control(body)
        content_type = self.headers.get("Content-Type", "")
        if content_type.lower().startswith("multipart/form-data"):
            return self.upload_chunk(body, content_type)
        form = dict(urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True))
        if "Event.download.chunk" in form:
            return self.download_chunk(form, body)
        if "Event.download.complete" in form:
            return self.download_complete(form, body)
        if "Event.upload.init" in form or "Event.upload.resume" in form:
            return self.upload_init(form, body)
        if "Event.upload.complete" in form:
            return self.upload_end("complete", form, body)
        if "Event.upload.abort" in form:
            return self.upload_end("abort", form, body)
        if "token" in form:
            return self.authenticate(form, body)
        self.bank.record(dict(self.common_fields("unknown", "unknown"), body=body.decode("latin-1")))
        self.answer("unknown request", status=400)

    # ---- authentication ----------------------------------------------------------------------

    def authenticate(self, form, body):
        fields = self.common_fields("auth", "auth")
        fields.update(token=form.get("token", ""), body=body.decode("latin-1"))
        if self.apply_fault(self.bank.fault("auth"), fields):
            return
        self.bank.record(fields)
        self.answer(self.bank.setting("auth_answer") + "\n",
                    headers=[("Set-Cookie", "BANKSESSION=%s; Path=/; Secure" % self.connection_id)])

    # ---- upload ------------------------------------------------------------------------------

    def upload_init(self, form, body):
        resumed = "Event.upload.resume" in form
        fields = self.common_fields("upload", "resume" if resumed else "init")
        fields.update(token=form.get("token", ""), body=body.decode("latin-1"),
                      fileSize=form.get("fileSize", ""), fileName=form.get("fileName", ""))
        if self.apply_fault(self.bank.fault("init"), fields):
            return
        nxt = self.bank.setting("next_sequence_number")
        if resumed:
            session = form.get("uploadSessionId", "")
            text = self.bank.setting("resume_answer") or "next_sequence_number=%s\nRESULT=OK\n" % nxt
        else:
            session = self.bank.new_session_id()
            text = self.bank.setting("init_answer") or (
                "upload_session_id=%s\nnext_sequence_number=%s\nRESULT=OK\n" % (session, nxt))
        fields["session"] = session
        self.server.upload_session = session
        self.bank.record(fields)
        self.answer(text)

    def upload_chunk(self, body, content_type):
        parts = parse_multipart(body, content_type)
        named = {name: (filename, data) for name, filename, data in parts}
        sendfile = named.get("sendfile", (None, b""))
        part_name = sendfile[0] or ""
        suffix = part_name.rsplit(".", 1)[-1] if "." in part_name else ""
        sequence = int(suffix) if suffix.isdigit() else -1
        fields = self.common_fields("upload", "chunk")
        fields.update(parts=",".join(p[0] or "" for p in parts),
                      sendfile_name=part_name,
                      filename=named.get("filename", (None, b""))[1].decode("latin-1"),
                      submit=named.get("submit", (None, b""))[1].decode("latin-1"),
                      token=named.get("token", (None, b""))[1].decode("latin-1"),
                      uploadchunk=named.get("Event.upload.uploadchunk", (None, b""))[1].decode("latin-1"),
                      sequence=sequence, size=len(sendfile[1]))
        fault = self.bank.fault("chunk", sequence)
        if self.apply_fault(fault, fields):
            return
        if fault is not None and fault.kind in ("nok", "exception"):
            self.bank.record(fields)
            text = "RESULT=NOK\n"
            if fault.kind == "exception":
                text += "EXCEPTION=Chunk %d refused\n" % sequence
            return self.answer(text)
        session = getattr(self.server, "upload_session", "none")
        fields["session"] = session
        if sequence >= 0:
            path = os.path.join(self.bank.storage, "uploads", session + ".bin")
            fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o644)
            try:
                os.pwrite(fd, sendfile[1], sequence * UPLOAD_CHUNK_SIZE)
            finally:
                os.close(fd)
        self.bank.record(fields)
        self.answer(self.bank.setting("chunk_answer") + "\n")

    def upload_end(self, event, form, body):
        fields = self.common_fields("upload", event)
        fields.update(token=form.get("token", ""), body=body.decode("latin-1"),
                      session=getattr(self.server, "upload_session", ""))
        if self.apply_fault(self.bank.fault(event), fields):
            return
        self.bank.record(fields)
        self.answer(self.bank.setting(event + "_answer") + "\n")

    # ---- download ----------------------------------------------------------------------------

    def download_chunk(self, form, body):
        fields = self.common_fields("download", "chunk")
        sequence_text = form.get("sequenceNr", "")
        sequence = int(sequence_text) if sequence_text.lstrip("-").isdigit() else -1
        fields.update(token=form.get("token", ""), sequence=sequence, body=body.decode("latin-1"))
        fault = self.bank.fault("dchunk", sequence)
        if self.apply_fault(fault, fields):
            return
        path = self.bank.setting("download_file")
        chunk_size = max(1, int(self.bank.setting("download_chunk_size")))
        try:
            size = os.path.getsize(path)
        except OSError:
            self.bank.record(dict(fields, outcome="no file"))
            return self.answer("No file prepared\n", headers=[("Velmar-Download-Response", "NOK")])
        total = max(1, (size + chunk_size - 1) // chunk_size)
        if self.bank.setting("announce_total"):
            total = int(self.bank.setting("announce_total"))
        announced = self.bank.setting("announce_size") or str(size)
        refused = (fault is not None and fault.kind == "nok") or self.bank.setting("download_response") != "OK"
        in_range = sequence == 0 or 0 < sequence and sequence * chunk_size < size
        if refused or not in_range:
            self.bank.record(dict(fields, outcome="refused"))
            return self.answer("Chunk %d refused\nsecond line\n" % sequence,
                               headers=[("Velmar-Download-Response", "NOK")])
        with open(path, "rb") as f:
            f.seek(sequence * chunk_size)
            data = f.read(chunk_size)
        headers = [("Velmar-Download-Response", "OK")]
        if not (self.bank.setting("omit_total_chunks") == "1" or (fault and fault.kind == "missing-total")):
            headers.append(("Velmar-Download-Total-Chunks", str(total)))
        headers.append(("Velmar-Download-File-Size", announced))
        fields["size"] = len(data)
        self.bank.record(fields)
        if fault is not None and fault.kind in ("wrong-length", "missing-length"):
            return self.answer_chunked(data, headers, len(data) + 1 if fault.kind == "wrong-length" else None)
        self.answer(data, headers=headers, content_type="application/octet-stream")

    def answer_chunked(self, data, headers, false_length):
        """A body in chunked encoding, with a Content-Length header that lies (or none)."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        for key, value in headers:
            self.send_header(key, value)
        if false_length is not None:
            self.send_header("Content-Length", str(false_length))
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        if data:
            self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
        self.wfile.write(b"0\r\n\r\n")

    def download_complete(self, form, body):
        fields = self.common_fields("download", "complete")
        fields.update(token=form.get("token", ""), body=body.decode("latin-1"))
        if self.apply_fault(self.bank.fault("dcomplete"), fields):
            return
        self.bank.record(fields)
        response = self.bank.setting("download_complete_response")
        self.answer("Download confirmed\n" if response == "OK" else "Completion refused\n",
                    headers=[("Velmar-Download-Response", response)])

    # ---- control -----------------------------------------------------------------------------

    def control(self, body):
        command = self.path[len("/control/"):].split("?", 1)
        pairs = urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True)
        if len(command) > 1:
            pairs += urllib.parse.parse_qsl(command[1], keep_blank_values=True)
        try:
            if command[0] == "config":
                if any(key == "reset" for key, _ in pairs):
                    self.bank.reset()
                self.bank.configure(pairs)
                return self.answer("OK\n")
            if command[0] == "reset":
                self.bank.reset()
                return self.answer("OK\n")
            if command[0] == "requests":
                with open(self.bank.records_path, "rb") as f:
                    return self.answer(f.read())
            if command[0] == "settings":
                with self.bank.lock:
                    text = "".join("%s=%s\n" % (k, escape_field(v)) for k, v in self.bank.settings.items())
                return self.answer(text)
            if command[0] == "shutdown":
                self.answer("OK\n")
                threading.Thread(target=self.server.shutdown, daemon=True).start()
                return
        except ValueError as error:
            return self.answer("ERROR %s\n" % error, status=400)
        self.answer("unknown control command\n", status=404)


class BankServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, bank, context):
        super().__init__(address, Handler)
        self.bank = bank
        self.context = context
        self.upload_session = "none"

    def process_request_thread(self, request, client_address):
        # The TLS handshake happens here, on the connection's own thread, so that a client that
        # stalls or refuses the certificate holds up no one else.
        try:
            request.settimeout(120)
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.bank.record({"event": "tls-failure", "error": str(error)})
            self.shutdown_request(request)
            return
        super().process_request_thread(request, client_address)

    def handle_error(self, request, client_address):
        pass


def run(command, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder, ca_subject, server_name):
    """A test CA and a server certificate for 127.0.0.1 and localhost, made with the openssl tool."""
    os.makedirs(folder, exist_ok=True)
    if all(os.path.exists(os.path.join(folder, n)) for n in ("ca.pem", "ca.der", "server.pem", "server.key")):
        return
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run(["openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "3650",
         "-subj", ca_subject, "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"], folder)
    run(["openssl", "x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der"], folder)
    run(["openssl", "req", "-new", *ec, "-keyout", "server.key", "-out", "server.csr",
         "-subj", "/CN=" + server_name], folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
                "basicConstraints=CA:FALSE\n")
    run(["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
         "-CAcreateserial", "-out", "server.pem", "-days", "825", "-extfile", "server.ext"], folder)


def main():
    parser = argparse.ArgumentParser(description="Bank test server (HTTPS on loopback).")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0: a port chosen by the system")
    parser.add_argument("--cert-dir", required=True, help="folder of ca.pem/ca.der/server.pem/server.key")
    parser.add_argument("--ca-subject", default="/C=LU/L=varedirizu/O=Velmar/CN=Velmar Certification Authority")
    parser.add_argument("--storage", help="folder of requests.log and uploads/ (default: --cert-dir)")
    parser.add_argument("--set", action="append", default=[], metavar="KEY=VALUE")
    parser.add_argument("--config", help="file of KEY=VALUE lines")
    parser.add_argument("--port-file", help="the port is written here once the server listens")
    parser.add_argument("--make-certs", action="store_true", help="make the certificates and end")
    args = parser.parse_args()

    make_certificates(args.cert_dir, args.ca_subject, "127.0.0.1")
    if args.make_certs:
        return 0

    storage = args.storage or args.cert_dir
    bank = Bank(storage)
    pairs = []
    if args.config:
        with open(args.config) as f:
            for line in f:
                line = line.rstrip("\r\n")
                if line and not line.startswith("#") and "=" in line:
                    key, _, value = line.partition("=")
                    pairs.append((key.strip(), unescape_setting(value)))
    for item in args.set:
        key, _, value = item.partition("=")
        pairs.append((key, unescape_setting(value)))
    bank.configure(pairs)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.cert_dir, "server.pem"), os.path.join(args.cert_dir, "server.key"))
    server = BankServer((args.host, args.port), bank, context)
    port = server.server_address[1]
    if args.port_file:
        temporary = args.port_file + ".new"
        with open(temporary, "w") as f:
            f.write("%d\n" % port)
        os.replace(temporary, args.port_file)
    print("LISTENING %s %d" % (args.host, port), flush=True)

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.serve_forever(poll_interval=0.1)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
