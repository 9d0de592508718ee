"""Indexed search over a recording's lines and the authorization of filtered text exports.

Routes under /v1/ (the caller must see the recording's project, else 404):

  POST /v1/recordings/{id}/search  {"query", "after"? (decimal string), "through"? (decimal
        string)}  -> 200 a HistoryPage: the stored bytes split into lines at line feeds (a
        trailing carriage return dropped), rows numbered from 1; the hits are the rows above
        `after` and up to `through` (absent: the last row) whose text contains the query in
        any case, at most 16, each text cut to 384 bytes at a character boundary; `next_after`
        is the last hit's row when more hits follow; the index is complete.
  POST /v1/recordings/{id}/exports/authorize  {"operation_id", "phase" ("before_write" |
        "before_publish"), "stream_id", "epoch", "parser_version",
        "first_loaded_record_sequence", "last_loaded_record_sequence", "loaded_record_count",
        "record_count"} (every value a string)  -> 200 an ActivityReceipt; 403 without the
        download grant. Each authorization is recorded as an activity event.

Control routes:

  POST   /control/search-export-faults  one fault or {"faults": [...]}, each {"kind"}:
           search_absent      every search answers 404 until cleared
           page               {"change"}: the next search page is changed (see PAGE_CHANGES)
           title_changed      the next GET of a recording answers another title
           view_withdrawn     the next GET of a recording answers can_view false
           withdraw_download  the next authorization of "before_write" takes the download
                              grant away after answering it
           unauthorized       the next receipt says authorized false
           wrong_phase        the next receipt echoes the other phase
  DELETE /control/search-export-faults  clears them
  GET    /control/search-requests  {"searches": [the bodies of the searches, oldest first]}
  GET    /control/export-activity  {"events": [{"recording_id", "operation_id", "phase",
           "activity_sequence", "principal"}]}
"""

import threading

from collab_service import BadRequest, decimal
from routes_upload import json_body

FAULT_KINDS = {"search_absent", "page", "title_changed", "view_withdrawn", "withdraw_download",
               "unauthorized", "wrong_phase"}
PAGE_CHANGES = ("hits_17", "through_below_after", "rows_repeat", "row_above_through", "text_385",
                "cursor_short_page", "cursor_leading_zero", "cursor_at_through",
                "complete_behind", "index_error_other", "storage_capacity", "partial_index")
PAGE_HITS = 16
HIT_TEXT_BYTES = 384
EXPORT_KEYS = ("operation_id", "phase", "stream_id", "epoch", "parser_version",
               "first_loaded_record_sequence", "last_loaded_record_sequence",
               "loaded_record_count", "record_count")
PHASES = ("before_write", "before_publish")


def setup(server):
    server.search_export = {"faults": [], "events": [], "searches": [], "lock": threading.Lock()}


def take_fault(server, kind, keep=False):
    state = server.search_export
    with state["lock"]:
        for fault in state["faults"]:
            if fault["kind"] == kind:
                if not keep:
                    state["faults"].remove(fault)
                return fault
    return None


def decimal_text(data, key):
    value = data.get(key)
    if not isinstance(value, str) or not value.isdigit() or value != str(int(value)):
        raise BadRequest("%s must be a decimal string." % key)
    return int(value)


def stored_lines(store, recording_id):
    with store.lock:
        rows = store.db.execute("SELECT data FROM chunks WHERE recording_id=? ORDER BY ordinal",
                                (recording_id,)).fetchall()
    data = b"".join(bytes(r[0]) for r in rows)
    if not data:
        return []
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    return [line[:-1] if line.endswith(b"\r") else line for line in lines]


def cut_text(line):
    text = line.decode("utf-8", errors="replace")
    encoded = text.encode("utf-8")
    if len(encoded) <= HIT_TEXT_BYTES:
        return text, False
    return encoded[:HIT_TEXT_BYTES].decode("utf-8", errors="ignore"), True


def search(handler, recording):
    data = json_body(handler)
    if "query" not in data or not isinstance(data["query"], str):
        raise BadRequest("query must be a string.")
    unknown = set(data) - {"query", "after", "through"}
    if unknown:
        raise BadRequest("Unknown keys: %s." % ", ".join(sorted(unknown)))
    with handler.server.search_export["lock"]:
        handler.server.search_export["searches"].append(data)
    lines = stored_lines(handler.server.store, recording["id"])
    after = decimal_text(data, "after") if "after" in data else 0
    through = decimal_text(data, "through") if "through" in data else len(lines)
    needle = data["query"].lower()
    rows = [row for row in range(after + 1, min(through, len(lines)) + 1)
            if needle in lines[row - 1].decode("utf-8", errors="replace").lower()]
    hits = []
    for row in rows[:PAGE_HITS]:
        text, truncated = cut_text(lines[row - 1])
        hits.append({"row": decimal(row), "text": text, "truncated": truncated})
    ordinal = recording["committed_ordinal"]
    page = {"hits": hits,
            "next_after": hits[-1]["row"] if len(rows) > PAGE_HITS else None,
            "through": decimal(through), "indexed_ordinal": ordinal,
            "committed_ordinal": ordinal, "complete": True, "index_error": None}
    fault = take_fault(handler.server, "page")
    if fault:
        change_page(page, fault["change"], after)
    return 200, page, {}


def change_page(page, change, after):
    hits = page["hits"]
    through = int(page["through"])
    template = hits[0] if hits else {"row": decimal(after + 1), "text": "x", "truncated": False}

    def rows(first, count):
        return [dict(template, row=decimal(first + i)) for i in range(count)]

    if change == "hits_17":
        page["hits"] = rows(after + 1, PAGE_HITS + 1)
    elif change == "through_below_after":
        page["through"] = decimal(max(after, 1) - 1)
    elif change == "rows_repeat":
        page["hits"] = [dict(template), dict(template)]
    elif change == "row_above_through":
        page["hits"] = [dict(template, row=decimal(through + 1))]
    elif change == "text_385":
        page["hits"] = [dict(template, text="y" * (HIT_TEXT_BYTES + 1))]
    elif change == "cursor_short_page":
        page["hits"] = rows(after + 1, PAGE_HITS - 1)
        page["next_after"] = page["hits"][-1]["row"]
    elif change == "cursor_leading_zero":
        page["hits"] = rows(after + 1, PAGE_HITS)
        page["next_after"] = "0" + page["hits"][-1]["row"]
    elif change == "cursor_at_through":
        page["hits"] = rows(through - PAGE_HITS + 1, PAGE_HITS)
        page["next_after"] = decimal(through)
    elif change == "complete_behind":
        page["indexed_ordinal"] = decimal(int(page["committed_ordinal"]) + 1)
        page["committed_ordinal"] = decimal(int(page["committed_ordinal"]) + 2)
    elif change == "index_error_other":
        page["complete"] = False
        page["index_error"] = "disk_full"
    elif change == "storage_capacity":
        page["complete"] = False
        page["index_error"] = "storage_capacity"
    elif change == "partial_index":
        page["complete"] = False
        page["indexed_ordinal"] = decimal(max(int(page["committed_ordinal"]) - 1, 0))


def authorize(handler, recording, issuer, subject):
    data = json_body(handler)
    if sorted(data) != sorted(EXPORT_KEYS) or not all(isinstance(data[k], str) for k in data):
        raise BadRequest("An export authorization has exactly the keys %s, all strings."
                         % ", ".join(EXPORT_KEYS))
    if data["phase"] not in PHASES:
        raise BadRequest("phase must be before_write or before_publish.")
    if not recording["can_download"]:
        return 403, {"code": "forbidden"}, {}
    server = handler.server
    phase = data["phase"]
    if take_fault(server, "wrong_phase"):
        phase = PHASES[1 - PHASES.index(phase)]
    authorized = take_fault(server, "unauthorized") is None
    state = server.search_export
    with state["lock"]:
        sequence = len(state["events"]) + 1
        state["events"].append({"recording_id": recording["id"],
                                "operation_id": data["operation_id"], "phase": data["phase"],
                                "activity_sequence": decimal(sequence),
                                "principal": {"issuer": issuer, "subject": subject}})
    if data["phase"] == "before_write" and take_fault(server, "withdraw_download"):
        store = server.store
        with store.lock:
            store.db.execute("UPDATE recordings SET can_download=0 WHERE id=?", (recording["id"],))
            store.db.commit()
    return 200, {"recording_id": recording["id"], "operation_id": data["operation_id"],
                 "phase": phase, "authorized": authorized,
                 "activity_sequence": decimal(sequence)}, {}


def route(handler, parts, query, issuer, subject):
    method = handler.command
    if len(parts) < 2 or parts[0] != "recordings":
        return None
    search_route = method == "POST" and parts[2:] == ["search"]
    export_route = method == "POST" and parts[2:] == ["exports", "authorize"]
    read_route = method == "GET" and len(parts) == 2
    if not (search_route or export_route or read_route):
        return None
    store = handler.server.store
    recording = store.recording(parts[1])
    if recording is None or not store.project_visible(recording["project_id"], issuer, subject):
        return 404, {"code": "not_found"}, {}
    if read_route:
        if take_fault(handler.server, "title_changed"):
            return 200, dict(recording, title=recording["title"] + " (renamed)"), {}
        if take_fault(handler.server, "view_withdrawn"):
            return 200, dict(recording, can_view=False), {}
        return None
    if search_route:
        if take_fault(handler.server, "search_absent", keep=True):
            return 404, {"code": "not_found"}, {}
        return search(handler, recording)
    return authorize(handler, recording, issuer, subject)


def add_fault(server, spec):
    if not isinstance(spec, dict) or spec.get("kind") not in FAULT_KINDS:
        raise BadRequest("A search or export fault's kind must be one of: %s."
                         % ", ".join(sorted(FAULT_KINDS)))
    fault = {"kind": spec["kind"]}
    if spec["kind"] == "page":
        if spec.get("change") not in PAGE_CHANGES:
            raise BadRequest("change must be one of: %s." % ", ".join(PAGE_CHANGES))
        fault["change"] = spec["change"]
    with server.search_export["lock"]:
        server.search_export["faults"].append(fault)


def control(handler, parts, data):
    server = handler.server
    method = handler.command
    if parts == ["search-export-faults"] and method == "POST":
        for spec in data["faults"] if isinstance(data.get("faults"), list) else [data]:
            add_fault(server, spec)
        return 201, {}
    if parts == ["search-export-faults"] and method == "DELETE":
        with server.search_export["lock"]:
            server.search_export["faults"] = []
        return 200, {}
    if parts == ["search-requests"] and method == "GET":
        with server.search_export["lock"]:
            return 200, {"searches": list(server.search_export["searches"])}
    if parts == ["export-activity"] and method == "GET":
        with server.search_export["lock"]:
            return 200, {"events": list(server.search_export["events"])}
    return None
