// The Go reference for the differential test (differential_test.cc): reads
// the corpus on standard input, one input a line as "KIND HEX" (the input's
// bytes in hexadecimal), and prints one line for each with what Go's own
// packages make of it. goref_ours (ours.cc) prints the same lines from our
// libraries; the test compares the two.
//
// The first line names the reference: "go VERSION unicode VERSION".
//
// A line is tab-separated fields. In each field a backslash is written "\\"
// and a byte below 0x20 or 0x7F as "\xNN"; other bytes pass as they are.
// Errors are printed with our libraries' package prefix ("http: ") before
// Go's own text, which our texts repeat byte for byte.
//
// Kinds:
//
//	quote     strconv.Quote (what %q prints)
//	url       url.Parse, then url.ParseRequestURI: for each "ok" and the
//	          fields and methods of the URL, or "error" and its text
//	hostport  net.SplitHostPort ("ok", host, port, or "error", text), then
//	          net.JoinHostPort(input, "80")
//	escape    url.PathEscape, url.QueryEscape, url.PathUnescape,
//	          url.QueryUnescape, url.ParseQuery (values or error), and the
//	          values ParseQuery gives when its error is ignored (URL.Query)
//	json      json.Unmarshal into an interface{} value, then json.Marshal
//	          and json.MarshalIndent(v, ">", "\t") of it; "error" alone when
//	          the input is refused
package main

import (
	"bufio"
	"encoding/hex"
	"encoding/json"
	"fmt"
	"net"
	"net/url"
	"os"
	"runtime"
	"strconv"
	"strings"
	"unicode"
)

func field(s string) string {
	var b strings.Builder
	for i := 0; i < len(s); i++ {
		c := s[i]
		switch {
		case c == '\\':
			b.WriteString(`\\`)
		case c < 0x20 || c == 0x7f:
			fmt.Fprintf(&b, `\x%02x`, c)
		default:
			b.WriteByte(c)
		}
	}
	return b.String()
}

func line(fields ...string) string {
	for i, f := range fields {
		fields[i] = field(f)
	}
	return strings.Join(fields, "\t")
}

func boolText(b bool) string {
	if b {
		return "true"
	}
	return "false"
}

func urlFields(u *url.URL, err error) []string {
	if err != nil {
		return []string{"error", "http: " + err.Error()}
	}
	user, password := "-", "-"
	if u.User != nil {
		user = "user:" + u.User.Username()
		if p, ok := u.User.Password(); ok {
			password = "password:" + p
		}
	}
	return []string{"ok", u.Scheme, u.Opaque, user, password, u.Host, u.Path, u.RawPath,
		boolText(u.OmitHost), boolText(u.ForceQuery), u.RawQuery, u.Fragment, u.RawFragment,
		u.String(), u.RequestURI(), u.Hostname(), u.Port(), u.EscapedPath(), u.EscapedFragment(),
		boolText(u.IsAbs()), u.Query().Encode()}
}

func unescapeFields(s string, err error) []string {
	if err != nil {
		return []string{"error", "http: " + err.Error()}
	}
	return []string{"ok", s}
}

func run(kind, in string) string {
	switch kind {
	case "quote":
		return line(strconv.Quote(in))
	case "url":
		u, err := url.Parse(in)
		fields := urlFields(u, err)
		r, err := url.ParseRequestURI(in)
		fields = append(fields, "|")
		fields = append(fields, urlFields(r, err)...)
		return line(fields...)
	case "hostport":
		var fields []string
		if h, p, err := net.SplitHostPort(in); err != nil {
			fields = []string{"error", "http: " + err.Error()}
		} else {
			fields = []string{"ok", h, p}
		}
		return line(append(fields, net.JoinHostPort(in, "80"))...)
	case "escape":
		fields := []string{url.PathEscape(in), url.QueryEscape(in)}
		fields = append(fields, unescapeFields(url.PathUnescape(in))...)
		fields = append(fields, unescapeFields(url.QueryUnescape(in))...)
		v, err := url.ParseQuery(in)
		if err != nil {
			fields = append(fields, "error", "http: "+err.Error())
		} else {
			fields = append(fields, "ok", v.Encode())
		}
		return line(append(fields, v.Encode())...)
	case "json":
		var v interface{}
		if err := json.Unmarshal([]byte(in), &v); err != nil {
			return line("error")
		}
		compact, err := json.Marshal(v)
		if err != nil {
			return line("error", err.Error())
		}
		indented, _ := json.MarshalIndent(v, ">", "\t")
		return line("ok", string(compact), string(indented))
	}
	return line("unknown kind", kind)
}

func main() {
	in := bufio.NewScanner(os.Stdin)
	in.Buffer(make([]byte, 1<<20), 1<<26)
	out := bufio.NewWriterSize(os.Stdout, 1<<20)
	defer out.Flush()
	fmt.Fprintf(out, "go %s unicode %s\n", runtime.Version(), unicode.Version)
	for in.Scan() {
		kind, text, _ := strings.Cut(in.Text(), " ")
		raw, err := hex.DecodeString(text)
		if err != nil {
			fmt.Fprintf(os.Stderr, "bad corpus line: %q\n", in.Text())
			os.Exit(2)
		}
		out.WriteString(run(kind, string(raw)))
		out.WriteByte('\n')
	}
	if err := in.Err(); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(2)
	}
}
