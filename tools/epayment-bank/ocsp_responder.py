#!/usr/bin/env python3
"""OCSP responder on loopback for tests and the demo: each POSTed request is answered by the
openssl OCSP responder ("openssl ocsp -index ... -reqin ... -respout ..."), served over HTTP on
127.0.0.1. Modes:
  good       openssl's answer as it stands (good, revoked or unknown by the index file)
  no-certs   openssl's answer without the responder certificate (-resp_no_certs)
  try-later  the status tryLater, which openssl's responder never sends
  oversized  2 MiB of bytes announced and sent as the answer
  text       openssl's answer labelled text/plain
  wrong-nonce  openssl's answer to the request with its nonce changed (the nonce extension ends
             an unsigned request, so its last byte is the nonce's)
The server writes its port to --port-file and stops by itself after --lifetime seconds."""
import argparse
import http.server
import os
import subprocess
import sys
import tempfile
import threading

TRY_LATER = bytes([0x30, 0x03, 0x0A, 0x01, 0x03])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--index", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--signer", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--mode", default="good", choices=["good", "no-certs", "try-later", "wrong-nonce", "oversized", "text"])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--lifetime", type=int, default=600)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            if length <= 0 or length > 65536:
                self.send_error(400)
                return
            request = self.rfile.read(length)
            if args.mode == "try-later":
                answer = TRY_LATER
            elif args.mode == "oversized":
                answer = bytes(2 << 20)
            else:
                with tempfile.TemporaryDirectory() as work:
                    req = os.path.join(work, "req.der")
                    resp = os.path.join(work, "resp.der")
                    if args.mode == "wrong-nonce":
                        request = request[:-1] + bytes([request[-1] ^ 0xFF])
                    with open(req, "wb") as f:
                        f.write(request)
                    command = ["openssl", "ocsp", "-index", args.index, "-CA", args.ca, "-rsigner", args.signer,
                               "-rkey", args.key, "-reqin", req, "-respout", resp, "-nmin", "5"]
                    if args.mode == "no-certs":
                        command.append("-resp_no_certs")
                    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
                    if not os.path.exists(resp):
                        self.send_error(500)
                        return
                    with open(resp, "rb") as f:
                        answer = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain" if args.mode == "text" else "application/ocsp-response")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)

        def log_message(self, *_):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    with open(args.port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".part", args.port_file)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
