#!/usr/bin/python3
"""A client that is not ours: Debian's python3-thrift with code generated from the project's IDL, SASL PLAIN
framing written here, against quintrel-devserver.

usage: python_client_check.py SERVER_BINARY IDL_FILE THRIFT_COMPILER
"""
import os
import struct
import subprocess
import sys
import tempfile


def main():
    server_binary, idl, thrift_compiler = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="quintrel-pycheck.")
    subprocess.run([thrift_compiler, "--gen", "py", "-out", work, idl], check=True)
    sys.path.insert(0, work)

    from thrift.protocol import TBinaryProtocol
    from thrift.transport import TSocket, TTransport
    from TCLIService import TCLIService
    from TCLIService.ttypes import (TCloseOperationReq, TCloseSessionReq, TExecuteStatementReq, TFetchOrientation,
                                    TFetchResultsReq, TGetOperationStatusReq, TGetResultSetMetadataReq,
                                    TOpenSessionReq, TOperationState, TProtocolVersion, TStatusCode, TTypeId)

    class SaslPlainTransport(TTransport.TTransportBase):
        """SASL PLAIN negotiation, then 4-byte big-endian length frames."""

        def __init__(self, sock, user, password):
            self.sock, self.user, self.password = sock, user, password
            self.wbuf, self.rbuf = b"", b""

        def _send(self, status, payload):
            self.sock.write(struct.pack(">BI", status, len(payload)) + payload)

        def open(self):
            self.sock.open()
            self._send(1, b"PLAIN")
            self._send(2, b"\0" + self.user.encode() + b"\0" + self.password.encode())
            status, length = struct.unpack(">BI", self.sock.readAll(5))
            payload = self.sock.readAll(length) if length else b""
            if status != 5:
                raise RuntimeError("SASL negotiation failed: status %d %r" % (status, payload))

        def isOpen(self):
            return self.sock.isOpen()

        def close(self):
            self.sock.close()

        def write(self, buf):
            self.wbuf += buf

        def flush(self):
            self.sock.write(struct.pack(">I", len(self.wbuf)) + self.wbuf)
            self.wbuf = b""

        def read(self, size):
            while not self.rbuf:
                (length,) = struct.unpack(">I", self.sock.readAll(4))
                self.rbuf = self.sock.readAll(length) if length else b""
            data, self.rbuf = self.rbuf[:size], self.rbuf[size:]
            return data

    data_dir = tempfile.mkdtemp(prefix="quintrel-pycheck-data.")
    server = subprocess.Popen([server_binary, "--port", "0", "--data-dir", data_dir, "--watch-pid", str(os.getpid())],
                              stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline().strip()
        assert line.startswith("listening on 127.0.0.1:"), line
        port = int(line.rsplit(":", 1)[1])

        transport = SaslPlainTransport(TSocket.TSocket("127.0.0.1", port), "anonymous", "nobodyset")
        transport.open()
        client = TCLIService.Client(TBinaryProtocol.TBinaryProtocol(transport))

        session = client.OpenSession(TOpenSessionReq(client_protocol=TProtocolVersion.HIVE_CLI_SERVICE_PROTOCOL_V7))
        assert session.status.statusCode == TStatusCode.SUCCESS_STATUS, session.status
        handle = session.sessionHandle

        def run(sql):
            resp = client.ExecuteStatement(TExecuteStatementReq(sessionHandle=handle, statement=sql, runAsync=True))
            assert resp.status.statusCode == TStatusCode.SUCCESS_STATUS, resp.status
            while True:
                state = client.GetOperationStatus(TGetOperationStatusReq(operationHandle=resp.operationHandle))
                if state.operationState not in (TOperationState.PENDING_STATE, TOperationState.RUNNING_STATE,
                                                TOperationState.INITIALIZED_STATE):
                    break
            assert state.operationState == TOperationState.FINISHED_STATE, state
            return resp.operationHandle

        client.CloseOperation(TCloseOperationReq(operationHandle=run(
            "create table people (id INT, name STRING, score DECIMAL(5,2))")))
        client.CloseOperation(TCloseOperationReq(operationHandle=run(
            "insert into people values (1, 'Ada', 9.5), (2, 'it\\'s', null)")))
        op = run("select id, name, score from people order by id")
        schema = client.GetResultSetMetadata(TGetResultSetMetadataReq(operationHandle=op)).schema
        types = [c.typeDesc.types[0].primitiveEntry.type for c in schema.columns]
        assert types == [TTypeId.INT_TYPE, TTypeId.STRING_TYPE, TTypeId.DECIMAL_TYPE], types
        fetched = client.FetchResults(TFetchResultsReq(operationHandle=op, orientation=TFetchOrientation.FETCH_FIRST,
                                                       maxRows=100))
        assert fetched.status.statusCode == TStatusCode.SUCCESS_STATUS, fetched.status
        columns = fetched.results.columns
        assert columns[0].i32Val.values == [1, 2], columns[0]
        assert columns[1].stringVal.values == ["Ada", "it's"], columns[1]
        assert columns[2].stringVal.values[0] == "9.50", columns[2]
        assert columns[2].stringVal.nulls == b"\x02", columns[2]
        client.CloseOperation(TCloseOperationReq(operationHandle=op))
        assert client.CloseSession(TCloseSessionReq(sessionHandle=handle)).status.statusCode == 0
        transport.close()
        print("python client check passed")
    finally:
        server.terminate()
        server.wait(timeout=10)
        subprocess.run(["rm", "-rf", work, data_dir])
    return 0


if __name__ == "__main__":
    sys.exit(main())
