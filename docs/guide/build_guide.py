#!/usr/bin/env python3
"""Turns the Markdown guide into a PDF with python3-markdown and WeasyPrint.

    build_guide.py SOURCE.md STYLE_DIR IMAGE_DIR light|dark OUT.pdf
"""
import sys

try:
    import markdown
    from weasyprint import HTML
except ImportError as e:
    sys.exit(f"build_guide.py: {e.name} is missing; tools/deps.sh installs python3-markdown and weasyprint")


def main(source, style_dir, image_dir, theme, out):
    if theme not in ("light", "dark"):
        sys.exit(f"build_guide.py: theme must be light or dark, not {theme}")
    with open(source, encoding="utf-8") as f:
        text = f.read()
    body = markdown.markdown(text, extensions=["tables", "toc", "attr_list", "sane_lists", "fenced_code"],
                             extension_configs={"toc": {"toc_depth": "2-2"}})
    css = ""
    for name in ("guide.css", f"{theme}.css"):
        with open(f"{style_dir}/{name}", encoding="utf-8") as f:
            css += f.read() + "\n"
    html = (f'<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">'
            f'<title>K340 Vela Tape User Guide</title><style>{css}</style></head>'
            f'<body class="{theme}">{body}</body></html>')
    HTML(string=html, base_url=image_dir + "/").write_pdf(out)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
