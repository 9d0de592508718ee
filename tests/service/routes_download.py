"""Download jobs of the test service: a job freezes the stored prefix of a recording, its parts
are read one by one, and the job is released.

  POST   /v1/recordings/{id}/downloads      a new job over every stored chunk (201): id,
                                            recording_id, through_ordinal, total_bytes, sha256 of
                                            the frozen bytes, complete (sealed and clean), clean
                                            (the final clean flag of a sealed recording, absent
                                            for an open one), expires_unix_seconds (now + 3600)
  GET    /v1/downloads/{job}                the job as it was created
  GET    /v1/downloads/{job}/parts/{k}      the chunk of ordinal k, 1 <= k <= through_ordinal
  DELETE /v1/downloads/{job}                {"cancelled": true}; the job is gone afterwards

A job of an unknown or invisible recording, an unknown job and a part outside the job are 404.

Faults, for the jobs created while they are set:

  PUT    /control/download-faults  {
           "job"?:         {key: value}: fields of the job replaced as it is created (null removes
                           a key); "recording_id": "other" gives a fresh id,
           "prefix"?:      n: only the first n stored chunks are frozen (bytes, digest and the
                           clean flag of a sealed recording stay as computed for the prefix),
           "expires_in"?:  seconds from now for expires_unix_seconds,
           "reread"?:      {key: value}: fields that GET v1/downloads/{job} answers changed,
           "part"?:        {"ordinal", "uppercase_digest"? true, "offset_shift"? n}: one part
                           answered with its digest in capitals or its offset moved,
           "release_cancelled"?: false: the release answers {"cancelled": false}}
  DELETE /control/download-faults  no fault
  GET    /control/download-jobs    {"jobs": [job ids still held], "released": [job ids]}

Each control route answers 200.
"""

import hashlib
import time

from collab_service import BadRequest, decimal, new_id

JOB_SECONDS = 3600


def setup(server):
    server.download_jobs = {}
    server.download_released = []
    server.download_faults = {}


def freeze(store, recording, faults):
    """The job over the stored prefix of `recording`."""
    with store.lock:
        rows = store.db.execute(
            "SELECT data FROM chunks WHERE recording_id=? ORDER BY ordinal",
            (recording["id"],)).fetchall()
    if "prefix" in faults:
        rows = rows[:faults["prefix"]]
    digest = hashlib.sha256()
    for (data,) in rows:
        digest.update(data)
    sealed = recording["state"] == "sealed"
    clean = recording["final_clean"] if sealed else None
    job = {
        "id": new_id(), "recording_id": recording["id"], "through_ordinal": decimal(len(rows)),
        "total_bytes": decimal(sum(len(r[0]) for r in rows)), "sha256": digest.hexdigest(),
        "complete": bool(sealed and clean), "clean": clean,
        "expires_unix_seconds": decimal(int(time.time()) + faults.get("expires_in", JOB_SECONDS)),
    }
    if job["clean"] is None:
        del job["clean"]
    for key, value in (faults.get("job") or {}).items():
        if value is None:
            job.pop(key, None)
        elif key == "recording_id" and value == "other":
            job[key] = new_id()
        else:
            job[key] = value
    return job


def part(store, job, ordinal, faults):
    """The chunk of `ordinal` in the job's recording, as the faults leave it."""
    if ordinal < 1 or ordinal > int(job["through_ordinal"]):
        return None
    chunk = store.chunk(job["recording_id"], ordinal)
    if chunk is None:
        return None
    fault = faults.get("part") or {}
    if fault.get("ordinal") == ordinal:
        if fault.get("uppercase_digest"):
            chunk["sha256"] = chunk["sha256"].upper()
        if fault.get("offset_shift"):
            chunk["offset"] = decimal(int(chunk["offset"]) + fault["offset_shift"])
    return chunk


def route(handler, parts, query, issuer, subject):
    server, method, store = handler.server, handler.command, handler.server.store
    if len(parts) == 3 and parts[0] == "recordings" and parts[2] == "downloads":
        if method != "POST":
            return 405, {"code": "method_not_allowed"}, {"Allow": "POST"}
        recording = store.recording(parts[1])
        if recording is None or not store.project_visible(recording["project_id"], issuer, subject):
            return 404, {"code": "not_found"}, {}
        if not recording["can_download"]:
            return 403, {"code": "forbidden"}, {}
        job = freeze(store, recording, server.download_faults)
        server.download_jobs[job["id"]] = (job, dict(server.download_faults))
        return 201, job, {}
    if not parts or parts[0] != "downloads":
        return None
    held = server.download_jobs.get(parts[1]) if len(parts) >= 2 else None
    if held is None:
        return 404, {"code": "not_found"}, {}
    job, faults = held
    if len(parts) == 2 and method == "GET":
        reply = dict(job)
        reply.update(faults.get("reread") or {})
        return 200, reply, {}
    if len(parts) == 2 and method == "DELETE":
        del server.download_jobs[parts[1]]
        server.download_released.append(parts[1])
        return 200, {"cancelled": faults.get("release_cancelled", True)}, {}
    if len(parts) == 4 and parts[2] == "parts" and method == "GET":
        if not parts[3].isdigit() or parts[3] != str(int(parts[3])):
            return 404, {"code": "not_found"}, {}
        chunk = part(store, job, int(parts[3]), faults)
        if chunk is None:
            return 404, {"code": "not_found"}, {}
        return 200, chunk, {}
    return 405, {"code": "method_not_allowed"}, {}


def control(handler, parts, data):
    server, method = handler.server, handler.command
    if parts == ["download-faults"] and method == "PUT":
        for key in data:
            if key not in ("job", "prefix", "expires_in", "reread", "part", "release_cancelled"):
                raise BadRequest("Unknown download fault: %s." % key)
        server.download_faults = data
        return 200, {}
    if parts == ["download-faults"] and method == "DELETE":
        server.download_faults = {}
        return 200, {}
    if parts == ["download-jobs"] and method == "GET":
        return 200, {"jobs": sorted(server.download_jobs), "released": server.download_released}
    return None
