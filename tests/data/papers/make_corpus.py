#!/usr/bin/env python3
"""Builds the paper corpus the splitter is scored on.

Run by hand (needs pdflatex and qpdf or gs only when the PDFs are rebuilt):

    tests/data/papers/make_corpus.py            # sources, PDFs and expectations
    tests/data/papers/make_corpus.py --expect   # only re-read the sources
    tests/data/papers/make_corpus.py table-top  # only the papers named

Each <name>.tex is written from a layout template and a seeded body, typeset
into <name>.pdf, and read back into <name>.expected: one JSON object a line,
{"kind": "paragraph"|"heading"|"equation"|"furniture", "text": ..., and for
paragraphs "pieces": the runs of prose between inline maths, notes and
references, which are what a block must contain in order}.
"""
import json, os, random, re, shutil, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

SUBJECTS = ["the tracing compiler", "our estimator", "the proposed scheduler", "the baseline model",
            "the sampling procedure", "the detector array", "the control group", "the optimiser",
            "the retrieval stage", "the cooling loop", "the cohort", "the encoder"]
VERBS = ["reduces", "improves", "stabilises", "increases", "bounds", "explains", "predicts", "limits"]
OBJECTS = ["the variance of the gradient estimate", "the latency of each request", "the error on held-out data",
           "the number of false alarms", "the memory traffic between phases", "the drift of the calibration",
           "the cost of every update", "the spread of the measured temperatures", "the recall on rare classes"]
CLAUSES = ["when the load is moderate", "across all the settings we tried", "as long as the step size is small",
           "even for the longest inputs", "after a short warm-up phase", "in the regime that matters in practice",
           "without any change to the interface", "compared with the reference implementation"]
OPENERS = ["Thus,", "In contrast,", "Moreover,", "For this reason,", "In practice,", "As expected,",
           "Surprisingly,", "On the other hand,", "Taken together,", "Importantly,"]
LONGWORDS = ["characterisation", "representativeness", "temperature", "implementation", "approximately",
             "polycarbonate", "incompressibility", "heterogeneity", "reproducibility", "multiplicative",
             "interpretability", "synchronisation", "electromagnetic", "discretisation"]
MATHS = [r"$x_i^{2}$", r"$\alpha = 0.05$", r"$\mathcal{O}(n \log n)$", r"$\sum_{k=1}^{K} w_k$",
         r"$T_{\mathrm{c}} \approx 4.2\,\mathrm{K}$", r"$\hat{\theta}_n$", r"$p < 10^{-3}$",
         r"$\lambda_{\max}$", r"$f_0(q)$", r"$\sqrt{N}$", r"$e^{-t/\tau}$"]
NOTES = ["The data and scripts are available from the authors on request.",
         "We thank the anonymous reviewers for their careful reading.",
         "This value was fixed before any of the experiments were run.",
         "A longer version of this argument appears in the appendix."]
EQUATIONS = [r"f_0(q) = \frac{1}{e^{q/T_B} - 1}",
             r"\mathcal{L}(\theta) = \sum_{i=1}^{N} \log p_\theta(y_i \mid x_i) - \lambda \lVert \theta \rVert^2",
             r"E = \int_0^\infty \rho(\omega)\, \hbar\omega \, d\omega",
             r"v_{t+1} = \beta v_t + (1-\beta) \nabla_\theta \ell(\theta_t)"]


class Body:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.notes = 0
        self.eqs = 0

    def sentence(self, inline):
        r = self.r
        s = f"{r.choice(SUBJECTS)} {r.choice(VERBS)} {r.choice(OBJECTS)} {r.choice(CLAUSES)}"
        if r.random() < 0.45:
            s = f"{r.choice(OPENERS)} {s}"
        if r.random() < 0.5:
            s += f", and the {r.choice(LONGWORDS)} of the {r.choice(LONGWORDS)} stays within the range we expected"
        if inline and r.random() < 0.35:
            s += f" for {r.choice(MATHS)}"
        if r.random() < 0.3:
            s += r" \cite{ref%d}" % r.randint(1, 9)
        s = s[0].upper() + s[1:]
        return s + "."

    def paragraph(self, sentences, note=False):
        r = self.r
        parts = [self.sentence(i > 0 and i < sentences - 1) for i in range(sentences)]
        if note:
            k = r.randrange(1, sentences - 1)
            parts[k] = parts[k][:-1] + r"\footnote{%s}." % NOTES[self.notes % len(NOTES)]
            self.notes += 1
        return " ".join(parts)

    def equation(self):
        e = EQUATIONS[self.eqs % len(EQUATIONS)]
        self.eqs += 1
        return "\\begin{equation}\n%s\n\\end{equation}" % e

    def section(self, title, paragraphs, notes=0, eqs=0):
        out = [f"\\section{{{title}}}"]
        for i in range(paragraphs):
            out.append(self.paragraph(self.r.randint(4, 8), note=i < notes))
            if i < eqs:
                out.append(self.equation())
                # The sentence after a display goes on without an indent.
                out.append("\\noindent " + self.paragraph(self.r.randint(3, 5)))
        return "\n\n".join(out)


TABLE_ROWS = "\n".join(f"Setting {i} & {0.5 + i / 10:.2f} & {12 + i} & {0.91 - i / 50:.3f} & {3 * i + 1} \\\\"
                       for i in range(1, 9))
TABLE = r"""\begin{tabular}{lrrrr}
\hline
Setting & Rate & Steps & Score & Runs \\
\hline
%s
\hline
\end{tabular}""" % TABLE_ROWS


def body(seed, sections, wide_table):
    b = Body(seed)
    parts = []
    titles = ["Introduction", "Related Work", "Method", "Experiments", "Results", "Discussion", "Conclusion"]
    for n, title in enumerate(titles[:sections]):
        parts.append(b.section(title, b.r.randint(3, 5), notes=1 if n in (0, 2) else 0, eqs=1 if n in (2, 3) else 0))
        if n == 1:
            parts.append(wide_table)
    return "\n\n".join(parts)


def abstract(seed):
    return Body(seed + 100).paragraph(5)


BIB = "\n".join(r"\bibitem{ref%d} A. Author and B. Writer, Journal of Things %d, %d (20%02d)." % (i, i + 3, 100 * i, i + 10)
                for i in range(1, 10))

FANCY = r"""\usepackage{fancyhdr}
\pagestyle{fancy}
\fancyhf{}
\fancyhead[LE]{\small \runheadeven}
\fancyhead[RO]{\small \runheadodd}
\fancyhead[RE,LO]{\small\thepage}
\fancyfoot[C]{\footnotesize \journalline}
\renewcommand{\headrulewidth}{0pt}
"""

STAMP = r"""\usepackage{eso-pic,graphicx}
\AddToShipoutPictureBG{\AtPageLowerLeft{\put(28,260){\rotatebox{90}{\sffamily\Large\color{gray}\stamp}}}}
\usepackage{xcolor}
"""

DOCS = {
    "article-onecolumn": dict(
        preamble=r"\documentclass[11pt,twoside]{article}" "\n" r"\usepackage[a4paper,margin=2.6cm]{geometry}",
        heads=("M. Keller and R. Osei", "Sparse estimators for drifting sensors", "Preprint, working paper series 2024/17"),
        stamp="arXiv:2403.01762v2 [stat.ME] 12 Mar 2024", title_wide=False, rotated="landscape", sections=3, seed=1, title="Sparse estimation for sensor networks whose calibration drifts"),
    "article-twocolumn": dict(
        preamble=r"\documentclass[10pt,twocolumn,twoside]{article}" "\n" r"\usepackage[a4paper,margin=1.8cm,columnsep=0.7cm]{geometry}" "\n" r"\usepackage{mathptmx}",
        heads=("L. Moreau et al.", "Tracing virtual machines in practice", "Journal of Runtime Systems 12 (2024) 101--104"),
        stamp="arXiv:2311.08812v1 [cs.PL] 15 Nov 2023", title_wide=True, rotated="sideways", sections=5, seed=2, title="What a tracing VM costs on real workloads"),
    "revtex-twocolumn": dict(
        preamble=r"\documentclass[aps,prd,twocolumn,reprint,twoside]{revtex4-2}",
        heads=("S. ABARA et al.", "THERMAL CONDUCTION OF FILMS", "PHYS. REV. D 109, 064021 (2024)"),
        stamp="arXiv:2402.11873v3 [hep-ph] 2 Apr 2024", title_wide=True, rotated="", sections=5, seed=3, title="Phonon transport in thin films at low temperature"),
    "ieeetran": dict(
        preamble=r"\documentclass[journal,twoside]{IEEEtran}",
        heads=("IEEE TRANSACTIONS ON SIGNAL SYSTEMS, VOL. 14, NO. 3, MARCH 2024", "CHEN et al.: ROBUST DETECTION UNDER DRIFT", "0018-9251 (c) 2024 IEEE. Personal use is permitted."),
        stamp="Authorized licensed use limited to: University Library", title_wide=True, rotated="sideways", sections=5, seed=4, title="Detection that survives slow sensor change"),
    "acm-like": dict(
        preamble=r"\documentclass[9pt,twocolumn,twoside]{extarticle}" "\n" r"\usepackage[letterpaper,top=2.2cm,bottom=2.5cm,inner=1.9cm,outer=1.9cm,columnsep=0.83cm]{geometry}" "\n" r"\usepackage{mathptmx}",
        heads=("CHI '24, May 11--16, 2024, Honolulu, HI, USA", "Okafor, Lindqvist and Tan", "Permission to make digital or hard copies of this work is granted."),
        stamp="", title_wide=True, rotated="", sections=4, seed=5, title="Designing feedback for remote study groups"),
    "acl-like": dict(
        preamble=r"\documentclass[11pt,twocolumn,twoside]{article}" "\n" r"\usepackage[a4paper,top=2.5cm,bottom=2.5cm,left=2.5cm,right=2.5cm,columnsep=0.6cm]{geometry}" "\n" r"\usepackage{times}",
        heads=("Findings of the Association for Computational Linguistics: 2024", "Retrieval with noisy queries", "Proceedings, pages 2211--2214, Bangkok, Thailand"),
        stamp="", title_wide=True, rotated="landscape", sections=3, seed=6, title="Dense passage search when the questions are misspelt"),
}


def tex_source(name, d):
    even, odd, journal = d["heads"]
    pre = [d["preamble"], r"\usepackage{amsmath,amssymb}",
           r"\newcommand{\runheadeven}{%s}" % even, r"\newcommand{\runheadodd}{%s}" % odd,
           r"\newcommand{\journalline}{%s}" % journal, r"\newcommand{\stamp}{%s}" % d["stamp"]]
    if d["rotated"]:
        pre.append(r"\usepackage{rotating,pdflscape}")
    if d["stamp"]:
        pre.append(STAMP)
    pre.append(FANCY)
    title = d["title"]
    authors = r"Ana Okafor$^{1}$, Jon Lindqvist$^{2}$ \\ $^{1}$Department of Physics, Northfield University \\ $^{2}$Institute for Data Systems"
    if d["rotated"] == "sideways":
        wide = "\\begin{sidewaystable}\n\\centering\n\\caption{Scores of every setting on the held-out runs.}\n%s\n\\end{sidewaystable}" % TABLE
    elif d["rotated"] == "landscape":
        wide = "\\begin{landscape}\n\\begin{table}\n\\centering\n\\caption{Scores of every setting on the held-out runs.}\n%s\n\\end{table}\n\\end{landscape}" % TABLE
    else:
        wide = "\\begin{table*}[t]\n\\centering\n\\caption{Scores of every setting on the held-out runs.}\n%s\n\\end{table*}" % TABLE
    text = body(d["seed"], d["sections"], wide)
    doc = ["\n".join(pre), r"\begin{document}"]
    if name.startswith("revtex"):
        doc += [r"\title{%s}" % title, r"\author{Ana Okafor}\affiliation{Department of Physics, Northfield University}",
                r"\author{Jon Lindqvist}\affiliation{Institute for Data Systems}",
                r"\begin{abstract}", abstract(d["seed"]), r"\end{abstract}", r"\maketitle", r"\thispagestyle{fancy}"]
    elif name == "ieeetran":
        doc += [r"\title{%s}" % title, r"\author{Ana Okafor and Jon Lindqvist}", r"\maketitle", r"\thispagestyle{fancy}",
                r"\begin{abstract}", abstract(d["seed"]), r"\end{abstract}"]
    elif d["title_wide"]:
        doc += [r"\twocolumn[\begin{center}{\LARGE\bfseries %s\par}\vspace{1em}%s\vspace{1em}\end{center}" % (title, authors.replace(r"\\", r"\par")),
                r"\begin{center}\begin{minipage}{0.8\textwidth}\small\textbf{Abstract.} " + abstract(d["seed"]) + r"\end{minipage}\end{center}\vspace{2em}]",
                r"\thispagestyle{fancy}"]
    else:
        doc += [r"\title{%s}" % title, r"\author{%s}" % authors, r"\date{}", r"\maketitle", r"\thispagestyle{fancy}",
                r"\begin{abstract}", abstract(d["seed"]), r"\end{abstract}"]
    doc += [text, r"\begin{thebibliography}{9}", BIB, r"\end{thebibliography}", r"\end{document}"]
    return "\n\n".join(doc) + "\n"


# ---- reading the sources back -------------------------------------------

def braced(s, i):
    """The index after the brace group that opens at s[i] == '{'."""
    depth = 0
    for j in range(i, len(s)):
        if s[j] == "{":
            depth += 1
        elif s[j] == "}":
            depth -= 1
            if depth == 0:
                return j + 1
    return len(s)


BREAK = "\x00"


def plain(tex):
    """Prose of a paragraph; BREAK where inline maths, a note or a reference stood."""
    out, i = [], 0
    while i < len(tex):
        c = tex[i]
        if c == "$":
            j = tex.index("$", i + 1)
            out.append(BREAK)
            i = j + 1
        elif tex.startswith(r"\footnote{", i):
            out.append(BREAK)
            i = braced(tex, i + len(r"\footnote"))
        elif tex.startswith(r"\cite{", i) or tex.startswith(r"\ref{", i):
            out.append(BREAK)
            i = braced(tex, tex.index("{", i))
        elif c == "\\":
            m = re.match(r"\\([A-Za-z]+)\s*", tex[i:])
            i += m.end() if m else 2
        elif c in "{}":
            i += 1
        elif c == "~":
            out.append(" ")
            i += 1
        else:
            out.append(c)
            i += 1
    text = re.sub(r"\s+", " ", "".join(out).replace("--", "\u2013"))
    return text


def expectations(tex):
    defs = dict(re.findall(r"\\newcommand\{\\(runheadeven|runheadodd|journalline|stamp)\}\{(.*)\}", tex))
    items = [{"kind": "furniture", "text": plain(defs[k]).strip()} for k in ("runheadeven", "runheadodd", "journalline", "stamp") if defs.get(k)]
    start = tex.index(r"\begin{document}")
    end = tex.index(r"\begin{thebibliography}")
    body = tex[start:end]
    for m in re.finditer(r"\\begin\{abstract\}(.*?)\\end\{abstract\}|\\textbf\{Abstract\.\}(.*?)\\end\{minipage\}", body, re.S):
        text = plain((m.group(1) or m.group(2)).strip())
        items.append({"kind": "paragraph", "text": text.strip(), "pieces": pieces(text)})
    body = body[body.index(r"\section"):]
    for chunk in re.split(r"\n\s*\n", body):
        chunk = chunk.strip()
        if chunk.startswith(r"\section"):
            items.append({"kind": "heading", "text": plain(chunk[chunk.index("{"):braced(chunk, chunk.index("{"))])})
        elif chunk.startswith(r"\begin{equation}"):
            items.append({"kind": "equation", "text": chunk.split("\n")[1]})
        elif chunk.startswith("\\begin") or not chunk:
            continue
        else:
            text = plain(chunk)
            items.append({"kind": "paragraph", "text": text.replace(BREAK, " ").strip(), "pieces": pieces(text)})
    # The paper runs to its end: the list of references under its title
    # (REVTeX sets the list without one), one paragraph per entry.
    if "revtex" not in tex[:tex.index("\n")]:
        items.append({"kind": "heading", "text": "References"})
    bib = tex[end:tex.index(r"\end{thebibliography}")]
    for entry in re.findall(r"\\bibitem\{[^}]*\}\s*(.*)", bib):
        text = plain(entry.strip())
        items.append({"kind": "paragraph", "text": text.replace(BREAK, " ").strip(), "pieces": pieces(text)})
    return items


def pieces(text):
    return [p.strip() for p in text.split(BREAK) if p.strip()]


def typeset(name):
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(os.path.join(HERE, name + ".tex"), tmp)
        for _ in range(2):
            subprocess.run(["pdflatex", "-interaction=nonstopmode", name + ".tex"], cwd=tmp, check=True,
                           stdout=subprocess.DEVNULL)
        out = os.path.join(HERE, name + ".pdf")
        src = os.path.join(tmp, name + ".pdf")
        if shutil.which("qpdf"):
            subprocess.run(["qpdf", "--object-streams=generate", "--compress-streams=y", "--recompress-flate",
                            "--deterministic-id", src, out], check=True)
        else:
            shutil.copy(src, out)


# ---- small fixtures, one layout fault each ----------------------------------

SMALL_TABLE_ROWS = "\n".join(
    f"Group {i} & {20 + i} & {0.41 + i / 100:.2f} & {1.2 + i / 10:.1f} & {3 * i} & {0.02 * i:.2f} & {i + 4} & {90 - i} \\\\"
    for i in range(1, 19))


def fixture_table_top(b):
    """Two columns under a full-width table of small print at the top of a page."""
    table = r"""\begin{table*}[t]
\centering\footnotesize
\caption{Nerve fibre density and clinical measures in every group of the study.}
\begin{tabular}{lrrrrrrr}
\hline
Group & Age & Density & Score & Visits & Loss & Months & Weight \\
\hline
%s
\hline
\end{tabular}
\end{table*}""" % SMALL_TABLE_ROWS
    paras = [b.paragraph(b.r.randint(5, 8)) for _ in range(14)]
    return (r"\documentclass[10pt,twocolumn]{article}" "\n" r"\usepackage[a4paper,margin=1.8cm,columnsep=0.7cm]{geometry}"
            "\n" r"\usepackage{mathptmx,amsmath}" "\n" r"\pagestyle{empty}",
            "\n\n".join([r"\section{Results}", paras[0], table] + paras[1:8] + [r"\section{Discussion}"] + paras[8:]))


def fixture_smallcaps_headings(b):
    """Numbered section titles in small caps at body size, as IEEE journals set them."""
    pre = "\n".join([r"\documentclass[10pt,twocolumn]{article}",
                     r"\usepackage[a4paper,margin=1.8cm,columnsep=0.7cm]{geometry}", r"\usepackage{mathptmx,amsmath}",
                     r"\pagestyle{empty}", r"\makeatletter",
                     r"\renewcommand\section{\@startsection{section}{1}{\z@}{2ex}{1ex}{\centering\normalfont\scshape}}",
                     r"\makeatother", r"\renewcommand\thesection{\Roman{section}.}"])
    text = "\n\n".join(b.section(t, 3) for t in ["Introduction", "Related Work", "Method", "Experiments", "Results", "Discussion"])
    return pre, text


def fixture_paged_heads(b):
    """A running head set beside its page number, on alternating pages."""
    pre = "\n".join([r"\documentclass[11pt,twoside]{article}", r"\usepackage[a4paper,margin=2.6cm]{geometry}",
                     r"\usepackage{mathptmx,amsmath}", r"\newcommand{\runheadeven}{AI MAGAZINE}",
                     r"\newcommand{\runheadodd}{HU ET AL.}", r"\usepackage{fancyhdr}", r"\pagestyle{fancy}", r"\fancyhf{}",
                     r"\fancyhead[LE]{\small\thepage\quad\runheadeven}", r"\fancyhead[RO]{\small\runheadodd\quad\thepage}",
                     r"\renewcommand{\headrulewidth}{0pt}", r"\setcounter{page}{93}"])
    text = "\n\n".join(b.section(t, 4) for t in ["Introduction", "Method", "Results", "Discussion"])
    return pre, text


def fixture_flush_paragraphs(b):
    """Paragraphs set flush left with space between them; one ends a sentence on a full last line at the foot of
    a column, and the next starts at the top of the other."""
    pre = "\n".join([r"\documentclass[10pt,twocolumn]{article}",
                     r"\usepackage[a4paper,margin=1.8cm,columnsep=0.7cm]{geometry}", r"\usepackage{mathptmx,amsmath}",
                     r"\pagestyle{empty}", r"\setlength{\parindent}{0pt}", r"\setlength{\parskip}{0.6\baselineskip}",
                     r"\setlength{\emergencystretch}{2em}",
                     r"\newcommand{\fullpar}[1]{{\parfillskip=0pt\relax #1\par}}"])
    paras = [b.paragraph(b.r.randint(4, 7)) for _ in range(10)]
    full = r"\fullpar{%s}" % b.paragraph(7) + "\n" + r"\newpage"
    return pre, "\n\n".join([r"\section{Results}"] + paras[:3] + [full] + paras[3:6] + [r"\section{Discussion}"]
                             + paras[6:])


def fixture_first_page_notices(b):
    """A journal line over the first page only, and a licence notice in a box at the foot of its left column."""
    pre = "\n".join([r"\documentclass[10pt,twocolumn]{article}",
                     r"\usepackage[a4paper,margin=1.8cm,columnsep=0.7cm]{geometry}", r"\usepackage{mathptmx,amsmath}",
                     r"\newcommand{\journalline}{Journal of Applied Thermal Studies 12 (2024) 101--112}",
                     r"\newcommand{\stamp}{This work is licensed under a Creative Commons Attribution 4.0 International"
                     r" License, which permits use and sharing in any medium.}",
                     r"\usepackage{fancyhdr}",
                     r"\fancypagestyle{first}{\fancyhf{}\fancyhead[L]{\small\journalline}\renewcommand{\headrulewidth}{0pt}}",
                     r"\pagestyle{empty}"])
    paras = [b.paragraph(b.r.randint(5, 8)) for _ in range(12)]
    box = (r"\thispagestyle{first}\begingroup\renewcommand{\thefootnote}{}"
           r"\footnotetext{\fbox{\parbox{0.9\columnwidth}{\stamp}}}\endgroup")
    return pre, "\n\n".join([box, r"\section{Introduction}"] + paras[:6] + [r"\section{Results}"] + paras[6:])


def fixture_glued_heads(b):
    """Running heads centred over the text on alternating pages, beside the page number, close above the first
    line: where a page starts inside a sentence the head reads as that line's start."""
    pre = "\n".join([r"\documentclass[11pt,twoside]{article}", r"\usepackage[a4paper,margin=2.6cm,headsep=4pt]{geometry}",
                     r"\usepackage{mathptmx,amsmath}", r"\newcommand{\runheadeven}{Ana Okafor}",
                     r"\newcommand{\runheadodd}{Heat Flow in Thin Films}", r"\usepackage{fancyhdr}", r"\pagestyle{fancy}",
                     r"\fancyhf{}", r"\fancyhead[LE,RO]{\small\thepage}", r"\fancyhead[CE]{\small\runheadeven}",
                     r"\fancyhead[CO]{\small\runheadodd}", r"\renewcommand{\headrulewidth}{0pt}", r"\setcounter{page}{31}"])
    text = "\n\n".join(b.section(t, 5) for t in ["Introduction", "Method", "Results", "Discussion", "Conclusion"])
    return pre, text


def fixture_titles_at_page_top(b):
    """Every section opens a page, its title on the text's top line with its number set far apart from it, and the
    acknowledgements and references open a page the same way."""
    pre = "\n".join([r"\documentclass[11pt]{article}", r"\usepackage[a4paper,margin=2.6cm]{geometry}",
                     r"\usepackage{mathptmx,amsmath}", r"\pagestyle{plain}", r"\makeatletter",
                     r"\renewcommand\@seccntformat[1]{\csname the#1\endcsname\hspace{5em}}", r"\makeatother",
                     r"\let\plainsection\section", r"\renewcommand\section{\clearpage\plainsection}"])
    sections = [b.section(t, 2) for t in ["Introduction", "Method", "Results", "Discussion", "Conclusion"]]
    thanks = r"\section*{Acknowledgements}" + "\n\n" + b.paragraph(3)
    return pre, "\n\n".join(sections + [thanks])


def fixture_licence_over_heading(b):
    """A licence notice without a full stop between the abstract and the first section's title, in the column the
    title stands in."""
    pre = "\n".join([r"\documentclass[11pt]{article}", r"\usepackage[a4paper,margin=2.6cm]{geometry}",
                     r"\usepackage{mathptmx,amsmath}", r"\pagestyle{plain}",
                     r"\newcommand{\stamp}{This article is distributed under a Creative Commons Attribution 4.0"
                     r" licence, see https://creativecommons.org/licenses/by/4.0/}"])
    top = "\n\n".join([r"\title{Heat flow in thin films under drifting sensors}", r"\author{Ana Okafor}", r"\date{}",
                       r"\maketitle", r"\begin{abstract}", abstract(27), r"\end{abstract}", r"\noindent\stamp"])
    text = "\n\n".join(b.section(t, 4) for t in ["Introduction", "Method", "Results"])
    return pre, top + "\n\n" + text


SITES = ["north ridge", "lower valley", "east marsh", "upper lake", "west field", "old quarry", "south bank"]
KEPT = ["dried", "frozen", "in ethanol", "dried", "cooled", "frozen", "in ethanol"]


def fixture_table_column(b):
    """A table of short cells in one column of a two-column page, under its caption, with body paragraphs around
    it, and a plot whose axes carry number labels only."""
    rows = "\n".join(f"{site} & {kept} & {12 + 7 * i} & {0.1 * (i + 1):.1f} \\\\"
                      for i, (site, kept) in enumerate(zip(SITES, KEPT)))
    table = r"""\begin{table}[t]
\centering\small
\caption{Samples of every site and how they were kept.}
\begin{tabular}{llrr}
\hline
Site & Kept & Count & Loss \\
\hline
%s
\hline
\end{tabular}
\end{table}""" % rows
    ticks = "".join(r"\put(-7,%d){\small %.1f}" % (10 * i, 0.5 * i) for i in range(5))
    ticks += "".join(r"\put(%d,-5){\small %d}" % (12 * i, i) for i in range(6))
    points = "".join(r"\put(%d,%d){\rule{1mm}{1mm}}" % (12 * i, 5 + 6 * i) for i in range(6))
    plot = r"""\begin{figure}[t]
\centering
\setlength{\unitlength}{1mm}
\begin{picture}(62,44)
\put(0,0){\line(1,0){62}}\put(0,0){\line(0,1){42}}%s%s
\end{picture}
\caption{The loss at every site over the months of the study.}
\end{figure}""" % (ticks, points)
    paras = [b.paragraph(b.r.randint(5, 8)) for _ in range(12)]
    return (r"\documentclass[10pt,twocolumn]{article}" "\n" r"\usepackage[a4paper,margin=1.8cm,columnsep=0.7cm]{geometry}"
            "\n" r"\usepackage{mathptmx,amsmath}" "\n" r"\pagestyle{empty}",
            "\n\n".join([r"\section{Results}"] + paras[:2] + [table] + paras[2:6] + [plot] + paras[6:9]
                        + [r"\section{Discussion}"] + paras[9:]))


FIXTURES = {"table-top": (fixture_table_top, 21), "smallcaps-headings": (fixture_smallcaps_headings, 22),
            "paged-heads": (fixture_paged_heads, 23), "flush-paragraphs": (fixture_flush_paragraphs, 24),
            "first-page-notices": (fixture_first_page_notices, 25), "glued-heads": (fixture_glued_heads, 26),
            "table-column": (fixture_table_column, 25), "titles-at-page-top": (fixture_titles_at_page_top, 27),
            "licence-over-heading": (fixture_licence_over_heading, 28)}


def fixture_source(name):
    make, seed = FIXTURES[name]
    pre, text = make(Body(seed))
    return "\n\n".join([pre, r"\begin{document}", text, r"\begin{thebibliography}{9}", BIB,
                          r"\end{thebibliography}", r"\end{document}"]) + "\n"


def main():
    only_expect = "--expect" in sys.argv
    wanted = [a for a in sys.argv[1:] if not a.startswith("--")]
    sources = {name: (lambda name=name, d=d: tex_source(name, d)) for name, d in DOCS.items()}
    sources.update({name: (lambda name=name: fixture_source(name)) for name in FIXTURES})
    for name, source in sources.items():
        if wanted and name not in wanted:
            continue
        path = os.path.join(HERE, name + ".tex")
        if not only_expect:
            with open(path, "w") as f:
                f.write(source())
            typeset(name)
        with open(path) as f:
            items = expectations(f.read())
        with open(os.path.join(HERE, name + ".expected"), "w") as f:
            for item in items:
                f.write(json.dumps(item, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
