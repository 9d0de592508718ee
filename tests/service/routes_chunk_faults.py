"""Chunk faults of the test service: stored bytes and hashes that no longer agree, pages that
leave an ordinal out, and a switch that stops pages from carrying inline chunk bytes.

  PUT    /control/chunk-inline                    {"enabled": bool}: false leaves "bytes" null on
                                                  every chunk page, whatever include_bytes asks
                                                  (true again by default)
  POST   /control/recordings/{id}/flip-byte       {"ordinal", "index"? (0)}: flips the low bit of
                                                  one stored byte; the chunk's receipt keeps the
                                                  digest of the original bytes
  POST   /control/recordings/{id}/final-sha256    {"final_sha256"? (the stored one with its first
                                                  digit changed)}: a sealed recording's final hash
  POST   /control/recordings/{id}/skip-ordinal    {"ordinal"}: chunk pages of the recording leave
                                                  that chunk out of their listing
  DELETE /control/chunk-faults                    inline bytes on again, no ordinal skipped

Each answers 200 with {} (the final hash with the recording as the service sends it).
"""

from collab_service import BadRequest


def setup(server):
    server.chunk_inline = True
    server.skipped_ordinals = {}


def chunk_page(server, recording_id, page):
    """The page as the faults leave it."""
    skipped = server.skipped_ordinals.get(recording_id, set())
    if skipped:
        kept = [i for i, c in enumerate(page["chunks"]) if int(c["ordinal"]) not in skipped]
        if len(kept) != len(page["chunks"]):
            if page["bytes"] is not None:
                page["bytes"] = [page["bytes"][i] for i in kept]
            page["chunks"] = [page["chunks"][i] for i in kept]
            if page["chunks"]:
                page["next_after"] = page["chunks"][-1]["ordinal"]
    if not server.chunk_inline:
        page["bytes"] = None
    return page


def ordinal_of(data):
    ordinal = data.get("ordinal")
    if not isinstance(ordinal, int) or isinstance(ordinal, bool) or ordinal < 1:
        raise BadRequest("ordinal must be a positive integer.")
    return ordinal


def control(handler, parts, data):
    server, method = handler.server, handler.command
    store = server.store
    if parts == ["chunk-inline"] and method == "PUT":
        if not isinstance(data.get("enabled"), bool):
            raise BadRequest("enabled must be true or false.")
        server.chunk_inline = data["enabled"]
        return 200, {}
    if parts == ["chunk-faults"] and method == "DELETE":
        setup(server)
        return 200, {}
    if len(parts) != 3 or parts[0] != "recordings" or method != "POST":
        return None
    recording_id, action = parts[1], parts[2]
    if action == "flip-byte":
        ordinal, index = ordinal_of(data), data.get("index", 0)
        with store.lock:
            row = store.db.execute("SELECT data FROM chunks WHERE recording_id=? AND ordinal=?",
                                   (recording_id, ordinal)).fetchone()
            if not row:
                raise BadRequest("The recording has no chunk of this ordinal.")
            stored = bytearray(row[0])
            if not isinstance(index, int) or isinstance(index, bool) or not 0 <= index < len(stored):
                raise BadRequest("index must name a byte of the chunk.")
            stored[index] ^= 1
            store.db.execute("UPDATE chunks SET data=? WHERE recording_id=? AND ordinal=?",
                             (bytes(stored), recording_id, ordinal))
        return 200, {}
    if action == "final-sha256":
        with store.lock:
            row = store.db.execute("SELECT state, final_sha256 FROM recordings WHERE id=?",
                                   (recording_id,)).fetchone()
            if not row or row[0] != "sealed":
                raise BadRequest("The recording id names no sealed recording.")
            changed = ("1" if row[1][0] == "0" else "0") + row[1][1:]
            digest = data.get("final_sha256", changed)
            if not isinstance(digest, str):
                raise BadRequest("final_sha256 must be a text.")
            store.db.execute("UPDATE recordings SET final_sha256=? WHERE id=?", (digest, recording_id))
        return 200, store.recording(recording_id)
    if action == "skip-ordinal":
        if store.recording(recording_id) is None:
            raise BadRequest("The recording id names no seeded recording.")
        server.skipped_ordinals.setdefault(recording_id, set()).add(ordinal_of(data))
        return 200, {}
    return None
