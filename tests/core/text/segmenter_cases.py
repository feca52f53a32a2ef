#!/usr/bin/python3
"""Writes segmenter_expected.txt: each case's label, text and the tokens that Debian's python3-jieba
gives in precise mode with unknown-word recognition (jieba.lcut(text, HMM=True)).

Run once with the system interpreter when the cases change: /usr/bin/python3 segmenter_cases.py
The tests read the written file only; they never need the package."""
import logging
import os

import jieba

CASES = [
    # Dictionary words.
    ("dictionary", "我来到北京清华大学"),
    ("dictionary", "小明硕士毕业于中国科学院计算所，后在日本京都大学深造"),
    ("dictionary", "患者服用阿莫西林胶囊后出现皮疹、瘙痒，停药后好转。"),
    ("dictionary", "静脉滴注注射用头孢曲松钠后出现过敏性休克"),
    ("dictionary", "结婚的和尚未结婚的"),
    # Unknown words and names, cut by the model.
    ("unknown", "他来到了网易杭研大厦"),
    ("unknown", "李小福是创新办主任也是云计算方面的专家"),
    ("unknown", "患者张伟明，男，65岁，因高血压服用硝苯地平控释片"),
    ("unknown", "王晓燕护士于夜班发现患者呼吸急促"),
    ("unknown", "鿕鿔龥"),
    # Latin letters, digits, decimals, percentages.
    ("latin", "iPhone12"),
    ("latin", "iPhone12ProMax手机"),
    ("latin", "剂量3.5mg，每日2次"),
    ("latin", "ALT升高至120U/L，AST 85 U/L"),
    ("latin", "有效率下降了12.5%，较上月"),
    ("latin", "12.5%的患者出现3.5.6级反应"),
    ("latin", "COVID-19疫苗接种后发热38.5℃"),
    ("latin", "C++和C#，AT&T，B超检查，X光片"),
    ("latin", "维生素B12和Ⅲ期临床试验"),
    ("latin", "100%%、a.b.c、--、_x_、#标签#"),
    ("latin", "2023年5月12日10:30"),
    # Full-width letters, digits and punctuation.
    ("fullwidth", "（一）血压：１２０／８０ｍｍＨｇ！"),
    ("fullwidth", "“头痛”、“恶心”；【备注】《说明书》……"),
    ("fullwidth", "ｉＰｈｏｎｅ１２价格￥５９９９"),
    # White space.
    ("whitespace", "头痛  恶心\t乏力"),
    ("whitespace", "\u3000全角空格\u00a0不换行空格"),
    ("whitespace", "第一行\r\n第二行\n第三行\r第四行\r\n\r\n"),
    ("whitespace", " "),
    ("whitespace", "\r\n"),
    ("whitespace", "  前后空格  "),
    ("whitespace", "3.5 mg qd"),
    # Empty text.
    ("empty", ""),
    # Characters outside the basic plane and rare characters.
    ("rare", "😀表情符号👍"),
    ("rare", "𠀀生僻字𪚥"),
    ("rare", "é ß Ω αβγ"),
]


def main():
    jieba.setLogLevel(logging.WARNING)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "segmenter_expected.txt"), "w", encoding="utf-8", newline="\n") as out:
        out.write("# (label, text, tokens) per line, written by segmenter_cases.py\n")
        for label, text in CASES:
            out.write(repr((label, text, jieba.lcut(text, HMM=True))) + "\n")


if __name__ == "__main__":
    main()
