"""Raw uploads: registering a recording, storing its chunks singly or in batches, sealing it.

Routes under /v1/ (the caller must see the project; its grants decide can_upload):

  POST /v1/projects/{project}/recordings  {"recording_id", "stream_id", "epoch",
        "first_sequence", "first_offset", "title", "restricted"}   -> 201 the Recording
  PUT  /v1/recordings/{id}/chunks/{ordinal}  one chunk {"sequence", "offset",
        "received_unix_micros", "sha256", "bytes"}                 -> 200 the UploadReceipt
  POST /v1/recordings/{id}/batch  {"first_ordinal", "chunks": [chunk, ...]}
                                                                   -> 200 {"receipts": [...]}
  GET  /v1/recordings/{id}/chunks  the core's receipt pages, changed by the faults below
  POST /v1/recordings/{id}/finalize  {"last_ordinal", "last_sequence", "total_bytes",
        "sha256", "clean"}                                         -> 200 the sealed Recording

A chunk must continue the recording exactly: its ordinal the next one, its sequence and offset
the recording's next ones, 1 to 4096 bytes whose SHA-256 is the sent digest; otherwise 409 and
nothing is stored. A batch is stored whole or not at all. Finalize seals with the SHA-256 that
the service computes over the stored bytes, and only when the manifest states exactly what is
stored (409 otherwise). Counters are decimal strings; a malformed body is 400.

Control routes:

  PUT    /control/upload  {"batch"?: true (set false, the batch route answers 404)}
  POST   /control/upload-faults  one fault or {"faults": [...]}, each {"kind", "count"? (1)}:
           receipt_field      {"field"}: the next receipt (chunk, batch or receipt page) has
                              that field changed (a counter plus one, the digest's last digit)
           receipt_short      the next batch reply has its last receipt left out
           receipt_page       {"change"}: the next receipt page is "empty" (no receipts, the
                              cursor unmoved), says "no_more" although receipts follow, or is
                              "oversized" (65 receipts, the last one repeated)
           recording_changed  {"skip"? (1)}: after `skip` plain GETs of a recording, the next
                              one answers it sealed with a made-up digest
           final_clean_absent the next finalize reply leaves final_clean out
           final_clean_flipped the next finalize reply says the opposite of the sent clean
           can_upload_false   the next register reply says can_upload false
           title_changed      the next register reply carries another title
  DELETE /control/upload-faults  clears them
"""

import hashlib
import threading

import collab_service
from collab_service import BadRequest, decimal, is_resource_id, request_json

FAULT_KINDS = {"receipt_field", "receipt_short", "receipt_page", "recording_changed",
               "final_clean_absent", "final_clean_flipped", "can_upload_false", "title_changed"}
PAGE_CHANGES = ("empty", "no_more", "oversized")
RECEIPT_FIELDS = ("ordinal", "sequence", "offset", "received_unix_micros", "byte_length", "sha256")


def setup(server):
    server.upload = {"batch": True, "faults": [], "lock": threading.Lock()}


# faults ----------------------------------------------------------------------------------------


def take_fault(server, kind):
    """The first pending fault of this kind, used once (per its count), or None."""
    state = server.upload
    with state["lock"]:
        for fault in state["faults"]:
            if fault["kind"] != kind:
                continue
            if kind == "recording_changed" and fault["skip"] > 0:
                fault["skip"] -= 1
                return None
            fault["count"] -= 1
            if fault["count"] == 0:
                state["faults"].remove(fault)
            return fault
    return None


def add_fault(server, spec):
    if not isinstance(spec, dict) or spec.get("kind") not in FAULT_KINDS:
        raise BadRequest("An upload fault's kind must be one of: %s." % ", ".join(sorted(FAULT_KINDS)))
    count = spec.get("count", 1)
    if not isinstance(count, int) or isinstance(count, bool) or count < 1:
        raise BadRequest("An upload fault's count must be a positive integer.")
    fault = {"kind": spec["kind"], "count": count}
    if spec["kind"] == "receipt_field":
        if spec.get("field") not in RECEIPT_FIELDS:
            raise BadRequest("field must be one of: %s." % ", ".join(RECEIPT_FIELDS))
        fault["field"] = spec["field"]
    if spec["kind"] == "recording_changed":
        skip = spec.get("skip", 1)
        if not isinstance(skip, int) or isinstance(skip, bool) or skip < 0:
            raise BadRequest("skip must be a non-negative integer.")
        fault["skip"] = skip
    if spec["kind"] == "receipt_page":
        if spec.get("change") not in PAGE_CHANGES:
            raise BadRequest("change must be one of: %s." % ", ".join(PAGE_CHANGES))
        fault["change"] = spec["change"]
    with server.upload["lock"]:
        server.upload["faults"].append(fault)


def changed_receipt(server, receipts):
    """The receipts with one field changed when a receipt_field fault is pending."""
    fault = take_fault(server, "receipt_field") if receipts else None
    if fault:
        receipt = receipts[0]
        field = fault["field"]
        if field == "sha256":
            receipt[field] = receipt[field][:-1] + ("0" if receipt[field][-1] != "0" else "1")
        elif field == "byte_length":
            receipt[field] += 1
        else:
            receipt[field] = decimal(int(receipt[field]) + 1)
    return receipts


# body checks -----------------------------------------------------------------------------------


def json_body(handler):
    data = request_json(handler)
    if not isinstance(data, dict):
        raise BadRequest("The request body must be a JSON object.")
    return data


def exact_keys(data, keys):
    if list(data.keys()) != list(keys):
        raise BadRequest("The body must hold exactly the keys %s, in this order." % ", ".join(keys))


def coordinate(data, key):
    value = data.get(key)
    if not isinstance(value, str):
        raise BadRequest("%s must be a decimal string." % key)
    return collab_service.counter(value, key)


def boolean(data, key):
    if not isinstance(data.get(key), bool):
        raise BadRequest("%s must be true or false." % key)
    return data[key]


def read_chunk(entry):
    """(bytes, micros, sequence, offset) of one chunk object; 400 when malformed, None when its
    digest is wrong."""
    if not isinstance(entry, dict):
        raise BadRequest("A chunk must be a JSON object.")
    exact_keys(entry, ("sequence", "offset", "received_unix_micros", "sha256", "bytes"))
    data = entry["bytes"]
    if not isinstance(data, list) or not all(
            isinstance(b, int) and not isinstance(b, bool) and 0 <= b <= 255 for b in data):
        raise BadRequest("bytes must be a list of integers 0 to 255.")
    data = bytes(data)
    if not isinstance(entry["sha256"], str):
        raise BadRequest("sha256 must be a text.")
    chunk = (data, coordinate(entry, "received_unix_micros"), coordinate(entry, "sequence"),
             coordinate(entry, "offset"))
    return chunk if hashlib.sha256(data).hexdigest() == entry["sha256"] else None


# the store -------------------------------------------------------------------------------------


def grants(store, project_id, issuer, subject):
    """Whether the caller may publish into the project."""
    with store.lock:
        row = store.db.execute("SELECT can_publish FROM project_access WHERE project_id=? AND "
                               "issuer=? AND subject=?", (project_id, issuer, subject)).fetchone()
    return bool(row and row[0])


def append_continuing(store, recording_id, first_ordinal, chunks):
    """Appends the chunks when they continue the recording exactly; the receipts, or None."""
    with store.lock:
        recording = store._recording_locked(recording_id)
        if recording["state"] != "open" or not recording["can_upload"]:
            return None
        ordinal = int(recording["committed_ordinal"]) + 1
        sequence = int(recording["next_sequence"])
        offset = int(recording["next_offset"])
        if first_ordinal != ordinal:
            return None
        for chunk in chunks:
            if chunk is None:
                return None
            data, _micros, chunk_sequence, chunk_offset = chunk
            if not 1 <= len(data) <= collab_service.CHUNK_MAX or chunk_sequence != sequence \
                    or chunk_offset != offset:
                return None
            sequence += 1
            offset += len(data)
        receipts = store._append_locked(recording_id, [(c[0], c[1]) for c in chunks])
        store.appended.notify_all()
        return receipts


def register(handler, project_id, issuer, subject):
    store = handler.server.store
    data = json_body(handler)
    exact_keys(data, ("recording_id", "stream_id", "epoch", "first_sequence", "first_offset",
                      "title", "restricted"))
    if not is_resource_id(data["recording_id"]) or not is_resource_id(data["stream_id"]):
        raise BadRequest("recording_id and stream_id must be 32 lowercase hexadecimal digits.")
    if not isinstance(data["title"], str) or not data["title"].strip():
        raise BadRequest("title must be a text.")
    rec = {"id": data["recording_id"], "project_id": project_id, "stream_id": data["stream_id"],
           "epoch": coordinate(data, "epoch"), "first_sequence": coordinate(data, "first_sequence"),
           "first_offset": coordinate(data, "first_offset"), "title": data["title"],
           "restricted": boolean(data, "restricted"), "can_view": True, "can_download": True,
           "can_upload": grants(store, project_id, issuer, subject)}
    if rec["first_sequence"] < 1:
        raise BadRequest("first_sequence must be at least 1.")
    if store.recording(rec["id"]) is not None:
        return 409, {"code": "conflict"}, {}
    try:
        store.add_recording(rec, [])
    except BadRequest:
        return 409, {"code": "conflict"}, {}
    reply = store.recording(rec["id"])
    if take_fault(handler.server, "can_upload_false"):
        reply["can_upload"] = False
    if take_fault(handler.server, "title_changed"):
        reply["title"] = reply["title"] + " (changed)"
    return 201, reply, {}


def finalize(handler, recording_id):
    store = handler.server.store
    data = json_body(handler)
    exact_keys(data, ("last_ordinal", "last_sequence", "total_bytes", "sha256", "clean"))
    manifest = (coordinate(data, "last_ordinal"), coordinate(data, "last_sequence"),
                coordinate(data, "total_bytes"), data["sha256"], boolean(data, "clean"))
    with store.lock:
        recording = store._recording_locked(recording_id)
        if recording["state"] != "open" or not recording["can_upload"]:
            return 409, {"code": "conflict"}, {}
        digest = store.stored_digest_locked(recording_id)
        stored = (int(recording["committed_ordinal"]), int(recording["next_sequence"]) - 1,
                  int(recording["next_offset"]) - int(recording["first_offset"]),
                  digest, manifest[4])
        if manifest != stored:
            return 409, {"code": "conflict"}, {}
        store.seal_locked(recording_id, manifest[4], digest)
        reply = store._recording_locked(recording_id)
    if take_fault(handler.server, "final_clean_absent"):
        del reply["final_clean"]
    if take_fault(handler.server, "final_clean_flipped"):
        reply["final_clean"] = not reply["final_clean"]
    return 200, reply, {}


# routes ----------------------------------------------------------------------------------------


def route(handler, parts, query, issuer, subject):
    store = handler.server.store
    method = handler.command
    if len(parts) == 3 and parts[0] == "projects" and parts[2] == "recordings" and method == "POST":
        if not store.project_visible(parts[1], issuer, subject):
            return 404, {"code": "not_found"}, {}
        return register(handler, parts[1], issuer, subject)
    if len(parts) < 3 or parts[0] != "recordings":
        if parts[:1] == ["recordings"] and len(parts) == 2 and method == "GET":
            return recording_read(handler, parts[1], issuer, subject)
        return None
    served = (method == "PUT" and len(parts) == 4 and parts[2] == "chunks") or \
             (method == "POST" and len(parts) == 3 and parts[2] in ("batch", "finalize"))
    if not served:
        return None
    recording = store.recording(parts[1])
    if recording is None or not store.project_visible(recording["project_id"], issuer, subject):
        return 404, {"code": "not_found"}, {}
    if parts[2] == "finalize":
        return finalize(handler, parts[1])
    if parts[2] == "batch":
        if not handler.server.upload["batch"]:
            return 404, {"code": "not_found"}, {}
        data = json_body(handler)
        exact_keys(data, ("first_ordinal", "chunks"))
        if not isinstance(data["chunks"], list) or not data["chunks"]:
            raise BadRequest("chunks must be a non-empty list.")
        chunks = [read_chunk(entry) for entry in data["chunks"]]
        receipts = append_continuing(store, parts[1], coordinate(data, "first_ordinal"), chunks)
        if receipts is None:
            return 409, {"code": "conflict"}, {}
        if take_fault(handler.server, "receipt_short"):
            receipts = receipts[:-1]
        return 200, {"receipts": changed_receipt(handler.server, receipts)}, {}
    if not parts[3].isdigit() or parts[3] != str(int(parts[3])):
        return 404, {"code": "not_found"}, {}
    receipts = append_continuing(store, parts[1], int(parts[3]), [read_chunk(json_body(handler))])
    if receipts is None:
        return 409, {"code": "conflict"}, {}
    return 200, changed_receipt(handler.server, receipts)[0], {}


def recording_read(handler, recording_id, issuer, subject):
    """The core read of a recording, unless a recording_changed fault is due."""
    store = handler.server.store
    recording = store.recording(recording_id)
    if recording is None or not store.project_visible(recording["project_id"], issuer, subject):
        return None
    if not take_fault(handler.server, "recording_changed"):
        return None
    recording.update(state="sealed", final_sha256="0" * 64, final_clean=True)
    return 200, recording, {}


def chunk_page(server, recording_id, page):
    """The core's receipt page as the pending receipt faults leave it."""
    changed_receipt(server, page["chunks"])
    fault = take_fault(server, "receipt_page")
    if fault and fault["change"] == "empty":
        if page["chunks"]:
            page["next_after"] = decimal(int(page["chunks"][0]["ordinal"]) - 1)
        page.update(chunks=[], has_more=False, bytes=None if page["bytes"] is None else [])
    elif fault and fault["change"] == "no_more":
        page["has_more"] = False
    elif fault and fault["change"] == "oversized":
        while len(page["chunks"]) < collab_service.CHUNKS_PER_PAGE + 1:
            page["chunks"].append(dict(page["chunks"][-1]))
    return page


def control(handler, parts, data):
    server = handler.server
    method = handler.command
    if parts == ["upload"] and method == "PUT":
        if "batch" in data:
            server.upload["batch"] = boolean(data, "batch")
        return 200, {"batch": server.upload["batch"]}
    if parts == ["upload-faults"] and method == "POST":
        specs = data["faults"] if isinstance(data.get("faults"), list) else [data]
        for spec in specs:
            add_fault(server, spec)
        return 201, {}
    if parts == ["upload-faults"] and method == "DELETE":
        with server.upload["lock"]:
            server.upload["faults"] = []
        return 200, {}
    return None
